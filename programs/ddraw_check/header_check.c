/* Compiles orvo_ddraw.h as a C program does; its checks run at compile time. The
 * identifiers are defined here once. */
#define INITGUID
#include "orvo_ddraw.h"

/* A call through each kind of macro, so that they expand to valid calls. */
HRESULT DdrawHeaderCheckC(LPDIRECTDRAW dd, LPDIRECTDRAWSURFACE surface) {
    DDSURFACEDESC desc;
    HRESULT result = IDirectDraw_SetCooperativeLevel(dd, NULL, DDSCL_NORMAL);
    desc.dwSize = sizeof desc;
    if (result == DD_OK) result = IDirectDrawSurface_Lock(surface, NULL, &desc, DDLOCK_WAIT, NULL);
    if (result == DD_OK) result = IDirectDrawSurface_Unlock(surface, desc.lpSurface);
    IDirectDrawSurface_Release(surface);
    return result;
}
