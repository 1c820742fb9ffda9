/*
 * Allocates a surface's global and local records from the host's record heap, both or neither. It
 * fills them from a SurfaceShape, with the local record pointing at the global one, and can free
 * them again. The throwing forms wrap the Try forms. A surface description is a single zeroed
 * record with only its caps set.
 */
#include "standins/surface_records.h"

#include <stdexcept>

namespace orvo {

SurfaceRecords NewSurfaceRecords(HostSystem& system, const SurfaceShape& shape) {
    SurfaceRecords records;
    if (!TryNewSurfaceRecords(system, shape, &records))
        throw std::runtime_error("DirectDraw's record memory is exhausted");
    return records;
}

bool TryNewSurfaceRecords(HostSystem& system, const SurfaceShape& shape, SurfaceRecords* out) {
    SurfaceRecords records;
    records.global = system.TryNewRecord(sizeof(DDRAWI_DDRAWSURFACE_GBL));
    // The local record is tried only after the global one succeeded, so a 0 in local covers both
    // failures.
    records.local = records.global != 0 ? system.TryNewRecord(sizeof(DDRAWI_DDRAWSURFACE_LCL)) : 0;
    if (records.local == 0) {
        // Giving the global record back keeps the heap free of a half-made pair.
        if (records.global != 0) system.RecordHeap().Release(records.global);
        return false;
    }
    ShapeSurfaceRecords(system, records, shape);
    *out = records;
    return true;
}

void ShapeSurfaceRecords(HostSystem& system, const SurfaceRecords& records, const SurfaceShape& shape) {
    auto* g = system.At<DDRAWI_DDRAWSURFACE_GBL>(records.global);
    *g = {};
    g->wWidth = shape.width;
    g->wHeight = shape.height;
    g->lPitch = shape.pitch;
    g->fpVidMem = shape.fpVidMem;
    auto* l = system.At<DDRAWI_DDRAWSURFACE_LCL>(records.local);
    *l = {};
    // lpGbl holds the global record's linear address, the form in which the driver follows it.
    l->lpGbl = records.global;
    l->dwFlags = shape.localFlags;
    l->ddsCaps.dwCaps = shape.caps;
}

void FreeSurfaceRecords(HostSystem& system, const SurfaceRecords& records) {
    system.RecordHeap().Release(records.local);
    system.RecordHeap().Release(records.global);
}

uint32_t NewSurfaceDesc(HostSystem& system, uint32_t caps) {
    // NewRecord zeroes the record, so every field but the caps stays 0; it throws when the record
    // memory is exhausted.
    uint32_t desc = system.NewRecord(sizeof(DDSURFACEDESC));
    system.At<DDSURFACEDESC>(desc)->ddsCaps.dwCaps = caps;
    return desc;
}

}  // namespace orvo
