#include "standins/surface_records.h"

namespace orvo {

SurfaceRecords NewSurfaceRecords(HostSystem& system, const SurfaceShape& shape) {
    SurfaceRecords records;
    records.global = system.NewRecord(sizeof(DDRAWI_DDRAWSURFACE_GBL));
    records.local = system.NewRecord(sizeof(DDRAWI_DDRAWSURFACE_LCL));
    auto* g = system.At<DDRAWI_DDRAWSURFACE_GBL>(records.global);
    g->wWidth = shape.width;
    g->wHeight = shape.height;
    g->lPitch = shape.pitch;
    g->fpVidMem = shape.fpVidMem;
    auto* l = system.At<DDRAWI_DDRAWSURFACE_LCL>(records.local);
    l->lpGbl = records.global;
    l->dwFlags = shape.localFlags;
    l->ddsCaps.dwCaps = shape.caps;
    return records;
}

void FreeSurfaceRecords(HostSystem& system, const SurfaceRecords& records) {
    system.RecordHeap().Release(records.local);
    system.RecordHeap().Release(records.global);
}

uint32_t NewSurfaceDesc(HostSystem& system, uint32_t caps) {
    uint32_t desc = system.NewRecord(sizeof(DDSURFACEDESC));
    system.At<DDSURFACEDESC>(desc)->ddsCaps.dwCaps = caps;
    return desc;
}

}  // namespace orvo
