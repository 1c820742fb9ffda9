#include "sim/engine.h"

namespace orvo::sim {

uint64_t EngineWork(const EngineOp& op) {
    uint64_t width = op.xySize >> 16;
    uint64_t height = op.xySize & 0xFFFF;
    return width * height;
}

void ExecuteEngineOp(const EngineOp&, const VideoMemory&) {}

}  // namespace orvo::sim
