/* DirectDraw's interfaces from a C program, one of each kind of call: the
 * device listed, the modes through a callback, a second interface asked for,
 * capabilities at an older record size, video memory, a palette at 8 bits per
 * pixel, a clipper's list, a device context refused and one method this
 * DirectDraw does not perform. Each line says what came back. */
#include <stdio.h>
#include <string.h>

#define INITGUID
#include "orvo_ddraw.h"

/* Called by DirectDrawEnumerateA once per device. Context is the "tour" string given at the call
   below, and a NULL guid prints as none. Returning TRUE asks for the next device. */
static BOOL WINAPI Device(GUID *guid, LPSTR description, LPSTR name, LPVOID context) {
    printf("device %s (%s), guid %s, context %s\n", description, name, guid == NULL ? "none" : "given",
           (const char *)context);
    return TRUE;
}

/* Counts every mode reported through the int that context points to, but prints only the first
   three. Returning DDENUMRET_OK keeps the enumeration going, so modes ends as the full count. */
static HRESULT WINAPI Mode(LPDDSURFACEDESC desc, LPVOID context) {
    int *count = context;
    if (++*count <= 3)
        printf("mode %lux%lux%lu pitch %ld\n", desc->dwWidth, desc->dwHeight, desc->ddpfPixelFormat.dwRGBBitCount,
               desc->lPitch);
    return DDENUMRET_OK;
}

/* Returns 1 on a mismatch so each call's result can be added straight into failures. Both codes
   print as eight hex digits. */
static int Check(const char *what, HRESULT result, HRESULT expected) {
    if (result == expected) return 0;
    printf("%s: 0x%08lX, not 0x%08lX\n", what, (unsigned long)result, (unsigned long)expected);
    return 1;
}

int main(void) {
    LPDIRECTDRAW dd = NULL;
    LPDIRECTDRAW2 dd2 = NULL;
    LPDIRECTDRAWSURFACE primary = NULL;
    LPDIRECTDRAWPALETTE palette = NULL;
    LPDIRECTDRAWCLIPPER clipper = NULL;
    int failures = 0, modes = 0;
    /* A made-up handle, not a window this program created. It is only passed to
       SetCooperativeLevel and SetHWnd. */
    HWND window = (HWND)0x1234;

    failures += Check("DirectDrawEnumerateA", DirectDrawEnumerateA(Device, "tour"), DD_OK);
    failures += Check("DirectDrawCreate", DirectDrawCreate(NULL, &dd, NULL), DD_OK);
    /* Nothing below can run without an object, and exit status 2 keeps this case apart from the 1
       that counted failures give. */
    if (dd == NULL) return 2;
    failures += Check("EnumDisplayModes", IDirectDraw_EnumDisplayModes(dd, 0, NULL, &modes, Mode), DD_OK);
    printf("modes %d\n", modes);

    /* In C, REFIID is a pointer, so the GUID goes by address; the C++ header check passes it by
       reference instead. */
    failures += Check("QueryInterface", IDirectDraw_QueryInterface(dd, &IID_IDirectDraw2, (LPVOID *)&dd2), DD_OK);
    /* The second interface is expected at a different address from the first. */
    printf("IDirectDraw2 %s\n", dd2 != NULL && (void *)dd2 != (void *)dd ? "another pointer" : "missing");
    failures += Check("SetCooperativeLevel", IDirectDraw2_SetCooperativeLevel(dd2, window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    failures += Check("SetDisplayMode", IDirectDraw2_SetDisplayMode(dd2, 320, 240, 8, 0, 0), DD_OK);
    {
        DDSCAPS caps = {DDSCAPS_VIDEOMEMORY};
        DWORD total = 0, free = 0;
        failures += Check("GetAvailableVidMem", IDirectDraw2_GetAvailableVidMem(dd2, &caps, &total, &free), DD_OK);
        printf("video memory %lu of %lu free\n", free, total);
    }
    {
        /* A record as a program built with the first header has it. */
        union {
            DDCAPS caps;
            BYTE bytes[sizeof(DDCAPS)];
        } old;
        /* Filling with 0xA5 marks every byte. Byte 172, where dwSVBCaps starts, and byte 379, the
           last of the 380-byte record, then show whether GetCaps wrote past the size it was given. */
        memset(&old, 0xA5, sizeof old);
        old.caps.dwSize = 172;
        failures += Check("GetCaps", IDirectDraw_GetCaps(dd, &old.caps, NULL), DD_OK);
        printf("caps: blt %s, untouched past 172: %s\n", (old.caps.dwCaps & DDCAPS_BLT) ? "yes" : "no",
               old.bytes[172] == 0xA5 && old.bytes[sizeof old - 1] == 0xA5 ? "yes" : "no");
        /* 200 ends inside dwSVBRops (bytes 184 to 215), at no field boundary, and the tour expects
           this size to be refused. */
        old.caps.dwSize = 200;
        failures += Check("GetCaps (200 bytes)", IDirectDraw_GetCaps(dd, &old.caps, NULL), DDERR_INVALIDPARAMS);
    }
    {
        DDSURFACEDESC desc;
        PALETTEENTRY colours[256], back[2];
        memset(&desc, 0, sizeof desc);
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        failures += Check("CreateSurface", IDirectDraw_CreateSurface(dd, &desc, &primary, NULL), DD_OK);
        /* A ramp that tells entries apart: entry 1 is 1,254,0 and entry 10 is 10,245,5. */
        for (int i = 0; i < 256; ++i) {
            colours[i].peRed = (BYTE)i;
            colours[i].peGreen = (BYTE)(255 - i);
            colours[i].peBlue = (BYTE)(i / 2);
            colours[i].peFlags = 0;
        }
        failures += Check("CreatePalette", IDirectDraw_CreatePalette(dd, DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours, &palette, NULL), DD_OK);
        failures += Check("SetPalette", IDirectDrawSurface_SetPalette(primary, palette), DD_OK);
        /* Only entry 0 is rewritten (start 0, count 1), so reading two back should give 200,255,0
           and then 1,254,0 unchanged. */
        colours[0].peRed = 200;
        failures += Check("SetEntries", IDirectDrawPalette_SetEntries(palette, 0, 0, 1, colours), DD_OK);
        failures += Check("GetEntries", IDirectDrawPalette_GetEntries(palette, 0, 0, 2, back), DD_OK);
        printf("palette %u,%u,%u %u,%u,%u\n", back[0].peRed, back[0].peGreen, back[0].peBlue, back[1].peRed,
               back[1].peGreen, back[1].peBlue);
    }
    {
        /* Room for the header plus four rectangles; size says how many bytes the clipper may fill. */
        struct {
            RGNDATAHEADER header;
            RECT rects[4];
        } region;
        DWORD size = sizeof region;
        failures += Check("CreateClipper", IDirectDraw_CreateClipper(dd, 0, &clipper, NULL), DD_OK);
        failures += Check("SetHWnd", IDirectDrawClipper_SetHWnd(clipper, 0, window), DD_OK);
        failures += Check("GetClipList", IDirectDrawClipper_GetClipList(clipper, NULL, (LPRGNDATA)&region, &size), DD_OK);
        printf("clip list %lu: %ld,%ld-%ld,%ld\n", region.header.nCount, region.rects[0].left, region.rects[0].top,
               region.rects[0].right, region.rects[0].bottom);
    }
    {
        HDC dc = (HDC)1;
        /* Both calls pass only when these exact refusal codes come back, not DD_OK. */
        failures += Check("GetDC", IDirectDrawSurface_GetDC(primary, &dc), DDERR_CANTCREATEDC);
        failures += Check("Compact", IDirectDraw_Compact(dd), DDERR_UNSUPPORTED);
    }
    {
        /* The surface holds the palette: the program's release leaves one. */
        ULONG paletteLeft = IDirectDrawPalette_Release(palette);
        ULONG clipperLeft = IDirectDrawClipper_Release(clipper);
        ULONG surfaceLeft = IDirectDrawSurface_Release(primary);
        /* dd2 came from QueryInterface and holds its own reference, so it is released separately,
           before dd. */
        ULONG dd2Left = IDirectDraw2_Release(dd2);
        ULONG ddLeft = IDirectDraw_Release(dd);
        printf("released: palette %lu, clipper %lu, surface %lu, IDirectDraw2 %lu, IDirectDraw %lu\n", paletteLeft,
               clipperLeft, surfaceLeft, dd2Left, ddLeft);
    }
    printf("failures %d\n", failures);
    return failures == 0 ? 0 : 1;
}
