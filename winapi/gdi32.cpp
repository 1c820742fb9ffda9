// GDI32.dll as far as stock objects: handles a window class may name.
#include "winapi/process.h"

namespace orvo::winapi {
namespace {

// Stock objects are handles the process never frees: distinct values, none
// of them an address the program maps.
constexpr uint32_t kStockObjectBase = 0x01900010;
constexpr uint32_t kStockObjects = 20;  // WHITE_BRUSH (0) to DC_PEN (19)

uint32_t GetStockObject(Call&, int32_t which) {
    if (which < 0 || static_cast<uint32_t>(which) >= kStockObjects) return 0;
    return kStockObjectBase + 4 * static_cast<uint32_t>(which);
}

uint32_t DeleteObject(Call&, uint32_t object) { return object != 0 ? 1 : 0; }

constexpr Export kExports[] = {
    Function("DeleteObject", Stdcall<DeleteObject>()),
    Function("GetStockObject", Stdcall<GetStockObject>()),
};

constexpr HostModule kModule{"GDI32.dll", kExports};

}  // namespace

const HostModule& Gdi32Module() { return kModule; }

}  // namespace orvo::winapi
