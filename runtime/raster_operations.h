// The raster operations the runtime performs, by the names applications and
// scenes give them: every one without a pattern term that a driver can
// publish.
#pragma once

#include <cstdint>
#include <string>

namespace orvo {

struct RasterOperation {
    const char* name;
    uint32_t rop;  // the ternary code, as DDBLTFX::dwROP carries it
};

// All of them, in the order they are listed to people.
extern const RasterOperation kRasterOperations[11];

// The code of the operation of that name, or 0 for none of them.
uint32_t RopByName(const std::string& name);
// Every name, comma separated.
std::string RopNames();
// Whether the runtime performs the operation of that code.
bool IsRasterOperation(uint32_t rop);

}  // namespace orvo
