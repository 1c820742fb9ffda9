/*
 * Looks up the eleven raster operations by name or by code through linear scans of one table, so
 * the table's order is the order RopNames lists them in.
 */
#include "runtime/raster_operations.h"

#include <algorithm>
#include <iterator>

#include "hal/ddraw_records.h"

namespace orvo {

const RasterOperation kRasterOperations[11] = {
    {"BLACKNESS", BLACKNESS}, {"NOTSRCERASE", NOTSRCERASE}, {"NOTSRCCOPY", NOTSRCCOPY},
    {"SRCERASE", SRCERASE},   {"DSTINVERT", DSTINVERT},     {"SRCINVERT", SRCINVERT},
    {"SRCAND", SRCAND},       {"MERGEPAINT", MERGEPAINT},   {"SRCCOPY", SRCCOPY},
    {"SRCPAINT", SRCPAINT},   {"WHITENESS", WHITENESS},
};

// A name matches only exactly, case included, and an unknown name gives 0.
uint32_t RopByName(const std::string& name) {
    for (const RasterOperation& r : kRasterOperations)
        if (name == r.name) return r.rop;
    return 0;
}

std::string RopNames() {
    std::string names;
    // The separator goes before every name but the first, giving "BLACKNESS, NOTSRCERASE, ..."
    // with no trailing comma.
    for (const RasterOperation& r : kRasterOperations) names += (names.empty() ? "" : ", ") + std::string(r.name);
    return names;
}

bool IsRasterOperation(uint32_t rop) {
    return std::any_of(std::begin(kRasterOperations), std::end(kRasterOperations),
                       [rop](const RasterOperation& r) { return r.rop == rop; });
}

}  // namespace orvo
