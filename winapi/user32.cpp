#include "winapi/process.h"

namespace orvo::winapi {
namespace {
constexpr Export kExports[] = {
    Function("GetSystemMetrics", Stdcall<+[](Call&, int32_t) -> int32_t { return 0; }>()),
};
constexpr HostModule kModule{"USER32.dll", kExports};
}  // namespace
const HostModule& User32Module() { return kModule; }
}  // namespace orvo::winapi
