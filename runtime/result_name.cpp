/*
 * Maps DirectDraw result codes to their names and back through one table, scanned linearly both
 * ways. A code missing from the table is printed as eight hexadecimal digits, which ResultByName
 * does not read back, since it only knows the table's names.
 */
#include "runtime/result_name.h"

#include <cstdio>

#include "runtime/directdraw.h"

namespace orvo {
namespace {

struct NamedResult {
    uint32_t result;
    const char* name;
};
// If two entries shared a code, ResultName would always give the earlier one's name.
constexpr NamedResult kResults[] = {
    {DD_OK, "DD_OK"},
    {DDERR_WASSTILLDRAWING, "DDERR_WASSTILLDRAWING"},
    {DDERR_INVALIDPIXELFORMAT, "DDERR_INVALIDPIXELFORMAT"},
    {DDERR_GENERIC, "DDERR_GENERIC"},
    {DDERR_INVALIDRECT, "DDERR_INVALIDRECT"},
    {DDERR_INVALIDOBJECT, "DDERR_INVALIDOBJECT"},
    {DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS"},
    {DDERR_INVALIDMODE, "DDERR_INVALIDMODE"},
    {DDERR_NOTINITIALIZED, "DDERR_NOTINITIALIZED"},
    {DDERR_OUTOFVIDEOMEMORY, "DDERR_OUTOFVIDEOMEMORY"},
    {DDERR_OUTOFMEMORY, "DDERR_OUTOFMEMORY"},
    {DDERR_NOTFLIPPABLE, "DDERR_NOTFLIPPABLE"},
    {DDERR_UNSUPPORTED, "DDERR_UNSUPPORTED"},
    {DDERR_SURFACELOST, "DDERR_SURFACELOST"},
    {DDERR_NOEXCLUSIVEMODE, "DDERR_NOEXCLUSIVEMODE"},
    {DDERR_WRONGMODE, "DDERR_WRONGMODE"},
    {DDERR_NORASTEROPHW, "DDERR_NORASTEROPHW"},
    {DDERR_SURFACEBUSY, "DDERR_SURFACEBUSY"},
    {DDERR_NOTLOCKED, "DDERR_NOTLOCKED"},
    {DDERR_PRIMARYSURFACEALREADYEXISTS, "DDERR_PRIMARYSURFACEALREADYEXISTS"},
};

}  // namespace

std::string ResultName(uint32_t result) {
    for (const NamedResult& r : kResults)
        if (r.result == result) return r.name;
    // Sixteen bytes hold "0x", eight digits and the terminator; 255, for example, prints as
    // "0x000000FF", in upper case because of %X.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", result);
    return text;
}

// *result is written only on a match, so after false it keeps whatever the caller put there.
bool ResultByName(const std::string& name, uint32_t* result) {
    for (const NamedResult& r : kResults) {
        if (name != r.name) continue;
        *result = r.result;
        return true;
    }
    return false;
}

std::string ResultNames() {
    std::string names;
    // The first name gets no separator; each later one is preceded by ", ".
    for (const NamedResult& r : kResults) names.append(names.empty() ? "" : ", ").append(r.name);
    return names;
}

}  // namespace orvo
