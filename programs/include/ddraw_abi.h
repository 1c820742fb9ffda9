/* DirectDraw's records and interfaces as a 32-bit Windows program sees them,
 * for C and C++ alike. Every record, field, vtable slot and (in C++) every
 * method's argument bytes are checked below against the one description of
 * the interface, ddraw_layout.h. Include orvo_ddraw.h, which brings the numbers
 * and the call macros too. */
#ifndef ORVO_DDRAW_ABI_H
#define ORVO_DDRAW_ABI_H

#include <stddef.h>
#include <windows.h>

#include "ddraw_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Eight bytes. DDSURFACEDESC holds four of these and DDBLTFX holds two. */
typedef struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
} DDCOLORKEY, *LPDDCOLORKEY;

/* Eight DWORDs, 32 bytes, with its own dwSize; it is embedded at offset 72 of DDSURFACEDESC. */
typedef struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    /* Bits per pixel for RGB formats; the tour prints it for each listed mode. */
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
} DDPIXELFORMAT, *LPDDPIXELFORMAT;

/* One DWORD of capability bits. It is passed to GetAvailableVidMem and GetAttachedSurface and is
   embedded at the end of DDSURFACEDESC. */
typedef struct DDSCAPS {
    DWORD dwCaps;
} DDSCAPS, *LPDDSCAPS;

/* Sixteen bytes. It appears here only as the last field of DDCAPS, at offset 364. */
typedef struct DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
} DDSCAPS2, *LPDDSCAPS2;

/* Field order fixes the offsets: lPitch at 16, lpSurface at 36, the four colour keys from 40,
   ddpfPixelFormat at 72 and ddsCaps at 104. That is 108 bytes in all when pointers take four
   bytes. Callers set dwSize to sizeof before a call, as the tour and the C check do. */
typedef struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    /* Height comes before width here, while the tour's mode line prints width first. */
    DWORD dwHeight;
    DWORD dwWidth;
    /* Signed, unlike the fields around it; the tour prints it with %ld. */
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    /* The only pointer in the record, so the record's size and every later offset hold only with
       four-byte pointers. The C check hands the value Lock left here back to Unlock. */
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    /* Holds the requested surface kind, such as DDSCAPS_PRIMARYSURFACE, when dwFlags includes
       DDSD_CAPS, as in the tour. */
    DDSCAPS ddsCaps;
} DDSURFACEDESC, *LPDDSURFACEDESC;

/* Twenty-one DWORDs and two colour keys, 100 bytes in all; Blt takes it by pointer. */
typedef struct DDBLTFX {
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    DWORD dwZDestConst;
    DWORD dwZSrcConstBitDepth;
    DWORD dwZSrcConst;
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    DWORD dwAlphaDestConst;
    DWORD dwAlphaSrcConstBitDepth;
    DWORD dwAlphaSrcConst;
    DWORD dwFillColor;
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
} DDBLTFX, *LPDDBLTFX;

/* The whole record as DirectDraw has it last; a program built against an
 * older one states the smaller size in dwSize and gets that much. */
typedef struct DDCAPS {
    /* Worked offsets: the 25 DWORDs through dwAlignStrideAlign end at 100, and dwRops runs from
       100 to 132. dwReserved3 ends at 172, the size the tour passes for a program built with the
       first header. */
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCKeyCaps;
    DWORD dwFXCaps;
    DWORD dwFXAlphaCaps;
    DWORD dwPalCaps;
    DWORD dwSVCaps;
    DWORD dwAlphaBltConstBitDepths;
    DWORD dwAlphaBltPixelBitDepths;
    DWORD dwAlphaBltSurfaceBitDepths;
    DWORD dwAlphaOverlayConstBitDepths;
    DWORD dwAlphaOverlayPixelBitDepths;
    DWORD dwAlphaOverlaySurfaceBitDepths;
    DWORD dwZBufferBitDepths;
    DWORD dwVidMemTotal;
    DWORD dwVidMemFree;
    DWORD dwMaxVisibleOverlays;
    DWORD dwCurrVisibleOverlays;
    DWORD dwNumFourCCCodes;
    DWORD dwAlignBoundarySrc;
    DWORD dwAlignSizeSrc;
    DWORD dwAlignBoundaryDest;
    DWORD dwAlignSizeDest;
    DWORD dwAlignStrideAlign;
    DWORD dwRops[8];
    /* A four-byte DDSCAPS at offset 132, while the record's last field, ddsCaps, is the
       sixteen-byte DDSCAPS2. */
    DDSCAPS ddsOldCaps;
    DWORD dwMinOverlayStretch;
    DWORD dwMaxOverlayStretch;
    DWORD dwMinLiveVideoStretch;
    DWORD dwMaxLiveVideoStretch;
    DWORD dwMinHwCodecStretch;
    DWORD dwMaxHwCodecStretch;
    DWORD dwReserved1;
    DWORD dwReserved2;
    DWORD dwReserved3;
    /* Starts at byte 172, the first byte a 172-byte dwSize excludes. The tour fills the record
       with 0xA5 and expects this byte to stay unchanged. */
    DWORD dwSVBCaps;
    DWORD dwSVBCKeyCaps;
    DWORD dwSVBFXCaps;
    /* Bytes 184 to 215; a dwSize of 200 would end inside this array. */
    DWORD dwSVBRops[8];
    DWORD dwVSBCaps;
    DWORD dwVSBCKeyCaps;
    DWORD dwVSBFXCaps;
    DWORD dwVSBRops[8];
    DWORD dwSSBCaps;
    DWORD dwSSBCKeyCaps;
    DWORD dwSSBFXCaps;
    DWORD dwSSBRops[8];
    DWORD dwMaxVideoPorts;
    DWORD dwCurrVideoPorts;
    DWORD dwSVBCaps2;
    DWORD dwNLVBCaps;
    DWORD dwNLVBCaps2;
    DWORD dwNLVBCKeyCaps;
    DWORD dwNLVBFXCaps;
    DWORD dwNLVBRops[8];
    /* Bytes 364 to 379, so the whole record is 380 bytes and its last byte is 379. */
    DDSCAPS2 ddsCaps;
} DDCAPS, *LPDDCAPS;

/* The Windows records the interfaces take, by the names the layout uses. */
typedef RECT DDRAW_RECT;
/* These only add the layout's names. Each stays the same type as the windows.h record, so a
   program may pass either. */
typedef PALETTEENTRY DDRAW_PALETTEENTRY;
typedef RGNDATAHEADER DDRAW_RGNDATAHEADER;
typedef GUID DDRAW_GUID;

/* Each interface is declared before the vtables so that slots can name their own and each other's
   pointer types. In C an object is only a pointer to its vtable, so a call reads
   obj->lpVtbl->Method(obj, ...). */
typedef struct IDirectDraw IDirectDraw, *LPDIRECTDRAW;
typedef struct IDirectDraw2 IDirectDraw2, *LPDIRECTDRAW2;
typedef struct IDirectDrawSurface IDirectDrawSurface, *LPDIRECTDRAWSURFACE;
typedef struct IDirectDrawSurface2 IDirectDrawSurface2, *LPDIRECTDRAWSURFACE2;
typedef struct IDirectDrawSurface3 IDirectDrawSurface3, *LPDIRECTDRAWSURFACE3;
typedef struct IDirectDrawPalette IDirectDrawPalette, *LPDIRECTDRAWPALETTE;
typedef struct IDirectDrawClipper IDirectDrawClipper, *LPDIRECTDRAWCLIPPER;

/* The enumeration callbacks take the caller's context pointer last and use the WINAPI convention,
   like the methods. The tour's Mode and Device match these. */
typedef HRESULT(WINAPI *LPDDENUMMODESCALLBACK)(LPDDSURFACEDESC, LPVOID);
typedef HRESULT(WINAPI *LPDDENUMSURFACESCALLBACK)(LPDIRECTDRAWSURFACE, LPDDSURFACEDESC, LPVOID);
typedef BOOL(WINAPI *LPDDENUMCALLBACKA)(GUID *, LPSTR, LPSTR, LPVOID);

/* Slot order is the binary interface, since a program calls by position, not by name. The first
   three slots are IUnknown's; there are 23 slots, so the check below wants 92 bytes. */
struct IDirectDrawVtbl {
    /* REFIID is a GUID pointer in C and a GUID reference in C++. Both pass four bytes, which is
       why the argument check counts a reference as an address. */
    HRESULT(WINAPI *QueryInterface)(IDirectDraw *This, REFIID riid, LPVOID *ppv);
    ULONG(WINAPI *AddRef)(IDirectDraw *This);
    /* Returns the count left; the tour prints these counts after each object is released. */
    ULONG(WINAPI *Release)(IDirectDraw *This);
    HRESULT(WINAPI *Compact)(IDirectDraw *This);
    HRESULT(WINAPI *CreateClipper)(IDirectDraw *This, DWORD dwFlags, LPDIRECTDRAWCLIPPER *lplpDDClipper, IUnknown *pUnkOuter);
    HRESULT(WINAPI *CreatePalette)(IDirectDraw *This, DWORD dwFlags, LPPALETTEENTRY lpColorTable, LPDIRECTDRAWPALETTE *lplpDDPalette, IUnknown *pUnkOuter);
    /* Takes a DDSURFACEDESC with dwSize set and the fields that dwFlags names; the tour asks for
       the primary surface this way. */
    HRESULT(WINAPI *CreateSurface)(IDirectDraw *This, LPDDSURFACEDESC lpDDSurfaceDesc, LPDIRECTDRAWSURFACE *lplpDDSurface, IUnknown *pUnkOuter);
    HRESULT(WINAPI *DuplicateSurface)(IDirectDraw *This, LPDIRECTDRAWSURFACE lpDDSurface, LPDIRECTDRAWSURFACE *lplpDupDDSurface);
    /* The context comes before the callback here, unlike in the callback's own parameters, where
       context is last. The tour passes a NULL description. */
    HRESULT(WINAPI *EnumDisplayModes)(IDirectDraw *This, DWORD dwFlags, LPDDSURFACEDESC lpDDSurfaceDesc, LPVOID lpContext, LPDDENUMMODESCALLBACK lpEnumModesCallback);
    HRESULT(WINAPI *EnumSurfaces)(IDirectDraw *This, DWORD dwFlags, LPDDSURFACEDESC lpDDSD, LPVOID lpContext, LPDDENUMSURFACESCALLBACK lpEnumSurfacesCallback);
    HRESULT(WINAPI *FlipToGDISurface)(IDirectDraw *This);
    /* The tour passes NULL for the second record and fills the first with dwSize set to 172 and
       then to 200. */
    HRESULT(WINAPI *GetCaps)(IDirectDraw *This, LPDDCAPS lpDDDriverCaps, LPDDCAPS lpDDHELCaps);
    HRESULT(WINAPI *GetDisplayMode)(IDirectDraw *This, LPDDSURFACEDESC lpDDSurfaceDesc);
    HRESULT(WINAPI *GetFourCCCodes)(IDirectDraw *This, LPDWORD lpNumCodes, LPDWORD lpCodes);
    HRESULT(WINAPI *GetGDISurface)(IDirectDraw *This, LPDIRECTDRAWSURFACE *lplpGDIDDSurface);
    HRESULT(WINAPI *GetMonitorFrequency)(IDirectDraw *This, LPDWORD lpdwFrequency);
    HRESULT(WINAPI *GetScanLine)(IDirectDraw *This, LPDWORD lpdwScanLine);
    HRESULT(WINAPI *GetVerticalBlankStatus)(IDirectDraw *This, LPBOOL lpbIsInVB);
    HRESULT(WINAPI *Initialize)(IDirectDraw *This, GUID *lpGUID);
    HRESULT(WINAPI *RestoreDisplayMode)(IDirectDraw *This);
    HRESULT(WINAPI *SetCooperativeLevel)(IDirectDraw *This, HWND hWnd, DWORD dwFlags);
    /* Takes three DWORDs after This, 16 argument bytes in all, while IDirectDraw2's version takes
       five. */
    HRESULT(WINAPI *SetDisplayMode)(IDirectDraw *This, DWORD dwWidth, DWORD dwHeight, DWORD dwBPP);
    HRESULT(WINAPI *WaitForVerticalBlank)(IDirectDraw *This, DWORD dwFlags, HANDLE hEvent);
};
/* A program sees only the vtable pointer at offset 0. */
struct IDirectDraw {
    const struct IDirectDrawVtbl *lpVtbl;
};

/* Matches IDirectDrawVtbl slot for slot except for SetDisplayMode's two extra arguments, then adds
   GetAvailableVidMem as slot 23. That makes 24 slots, or 96 bytes. */
struct IDirectDraw2Vtbl {
    HRESULT(WINAPI *QueryInterface)(IDirectDraw2 *This, REFIID riid, LPVOID *ppv);
    ULONG(WINAPI *AddRef)(IDirectDraw2 *This);
    ULONG(WINAPI *Release)(IDirectDraw2 *This);
    HRESULT(WINAPI *Compact)(IDirectDraw2 *This);
    HRESULT(WINAPI *CreateClipper)(IDirectDraw2 *This, DWORD dwFlags, LPDIRECTDRAWCLIPPER *lplpDDClipper, IUnknown *pUnkOuter);
    HRESULT(WINAPI *CreatePalette)(IDirectDraw2 *This, DWORD dwFlags, LPPALETTEENTRY lpColorTable, LPDIRECTDRAWPALETTE *lplpDDPalette, IUnknown *pUnkOuter);
    HRESULT(WINAPI *CreateSurface)(IDirectDraw2 *This, LPDDSURFACEDESC lpDDSurfaceDesc, LPDIRECTDRAWSURFACE *lplpDDSurface, IUnknown *pUnkOuter);
    HRESULT(WINAPI *DuplicateSurface)(IDirectDraw2 *This, LPDIRECTDRAWSURFACE lpDDSurface, LPDIRECTDRAWSURFACE *lplpDupDDSurface);
    HRESULT(WINAPI *EnumDisplayModes)(IDirectDraw2 *This, DWORD dwFlags, LPDDSURFACEDESC lpDDSurfaceDesc, LPVOID lpContext, LPDDENUMMODESCALLBACK lpEnumModesCallback);
    HRESULT(WINAPI *EnumSurfaces)(IDirectDraw2 *This, DWORD dwFlags, LPDDSURFACEDESC lpDDSD, LPVOID lpContext, LPDDENUMSURFACESCALLBACK lpEnumSurfacesCallback);
    HRESULT(WINAPI *FlipToGDISurface)(IDirectDraw2 *This);
    HRESULT(WINAPI *GetCaps)(IDirectDraw2 *This, LPDDCAPS lpDDDriverCaps, LPDDCAPS lpDDHELCaps);
    HRESULT(WINAPI *GetDisplayMode)(IDirectDraw2 *This, LPDDSURFACEDESC lpDDSurfaceDesc);
    HRESULT(WINAPI *GetFourCCCodes)(IDirectDraw2 *This, LPDWORD lpNumCodes, LPDWORD lpCodes);
    HRESULT(WINAPI *GetGDISurface)(IDirectDraw2 *This, LPDIRECTDRAWSURFACE *lplpGDIDDSurface);
    HRESULT(WINAPI *GetMonitorFrequency)(IDirectDraw2 *This, LPDWORD lpdwFrequency);
    HRESULT(WINAPI *GetScanLine)(IDirectDraw2 *This, LPDWORD lpdwScanLine);
    HRESULT(WINAPI *GetVerticalBlankStatus)(IDirectDraw2 *This, LPBOOL lpbIsInVB);
    HRESULT(WINAPI *Initialize)(IDirectDraw2 *This, GUID *lpGUID);
    HRESULT(WINAPI *RestoreDisplayMode)(IDirectDraw2 *This);
    HRESULT(WINAPI *SetCooperativeLevel)(IDirectDraw2 *This, HWND hWnd, DWORD dwFlags);
    /* Worked argument bytes: This plus five DWORDs makes 24, against 16 for the IDirectDraw slot
       at the same position. */
    HRESULT(WINAPI *SetDisplayMode)(IDirectDraw2 *This, DWORD dwWidth, DWORD dwHeight, DWORD dwBPP, DWORD dwRefreshRate, DWORD dwFlags);
    HRESULT(WINAPI *WaitForVerticalBlank)(IDirectDraw2 *This, DWORD dwFlags, HANDLE hEvent);
    /* The tour passes DDSCAPS_VIDEOMEMORY and two DWORDs that receive the total and free amounts. */
    HRESULT(WINAPI *GetAvailableVidMem)(IDirectDraw2 *This, LPDDSCAPS lpDDSCaps, LPDWORD lpdwTotal, LPDWORD lpdwFree);
};
struct IDirectDraw2 {
    const struct IDirectDraw2Vtbl *lpVtbl;
};

/* 36 slots, 144 bytes. Methods that name another surface take the same interface version as This. */
struct IDirectDrawSurfaceVtbl {
    HRESULT(WINAPI *QueryInterface)(IDirectDrawSurface *This, REFIID riid, LPVOID *ppv);
    ULONG(WINAPI *AddRef)(IDirectDrawSurface *This);
    ULONG(WINAPI *Release)(IDirectDrawSurface *This);
    HRESULT(WINAPI *AddAttachedSurface)(IDirectDrawSurface *This, LPDIRECTDRAWSURFACE lpDDSAttachedSurface);
    HRESULT(WINAPI *AddOverlayDirtyRect)(IDirectDrawSurface *This, LPRECT lpRect);
    /* Five arguments after This: two rect pointers, the source surface, flags and an optional
       DDBLTFX, for 24 argument bytes including This. */
    HRESULT(WINAPI *Blt)(IDirectDrawSurface *This, LPRECT lpDestRect, LPDIRECTDRAWSURFACE lpDDSrcSurface, LPRECT lpSrcRect, DWORD dwFlags, LPDDBLTFX lpDDBltFx);
    HRESULT(WINAPI *BltBatch)(IDirectDrawSurface *This, LPVOID lpDDBltBatch, DWORD dwCount, DWORD dwFlags);
    HRESULT(WINAPI *BltFast)(IDirectDrawSurface *This, DWORD dwX, DWORD dwY, LPDIRECTDRAWSURFACE lpDDSrcSurface, LPRECT lpSrcRect, DWORD dwTrans);
    HRESULT(WINAPI *DeleteAttachedSurface)(IDirectDrawSurface *This, DWORD dwFlags, LPDIRECTDRAWSURFACE lpDDSAttachedSurface);
    HRESULT(WINAPI *EnumAttachedSurfaces)(IDirectDrawSurface *This, LPVOID lpContext, LPVOID lpEnumSurfacesCallback);
    HRESULT(WINAPI *EnumOverlayZOrders)(IDirectDrawSurface *This, DWORD dwFlags, LPVOID lpContext, LPVOID lpfnCallback);
    HRESULT(WINAPI *Flip)(IDirectDrawSurface *This, LPDIRECTDRAWSURFACE lpDDSurfaceTargetOverride, DWORD dwFlags);
    HRESULT(WINAPI *GetAttachedSurface)(IDirectDrawSurface *This, LPDDSCAPS lpDDSCaps, LPDIRECTDRAWSURFACE *lplpDDAttachedSurface);
    HRESULT(WINAPI *GetBltStatus)(IDirectDrawSurface *This, DWORD dwFlags);
    HRESULT(WINAPI *GetCaps)(IDirectDrawSurface *This, LPDDSCAPS lpDDSCaps);
    HRESULT(WINAPI *GetClipper)(IDirectDrawSurface *This, LPDIRECTDRAWCLIPPER *lplpDDClipper);
    HRESULT(WINAPI *GetColorKey)(IDirectDrawSurface *This, DWORD dwFlags, LPDDCOLORKEY lpDDColorKey);
    /* The tour expects DDERR_CANTCREATEDC from this slot. */
    HRESULT(WINAPI *GetDC)(IDirectDrawSurface *This, HDC *lphDC);
    HRESULT(WINAPI *GetFlipStatus)(IDirectDrawSurface *This, DWORD dwFlags);
    HRESULT(WINAPI *GetOverlayPosition)(IDirectDrawSurface *This, LPLONG lplX, LPLONG lplY);
    HRESULT(WINAPI *GetPalette)(IDirectDrawSurface *This, LPDIRECTDRAWPALETTE *lplpDDPalette);
    HRESULT(WINAPI *GetPixelFormat)(IDirectDrawSurface *This, LPDDPIXELFORMAT lpDDPixelFormat);
    HRESULT(WINAPI *GetSurfaceDesc)(IDirectDrawSurface *This, LPDDSURFACEDESC lpDDSurfaceDesc);
    HRESULT(WINAPI *Initialize)(IDirectDrawSurface *This, LPDIRECTDRAW lpDD, LPDDSURFACEDESC lpDDSurfaceDesc);
    HRESULT(WINAPI *IsLost)(IDirectDrawSurface *This);
    /* lpDDSurfaceDesc must carry dwSize. On success its lpSurface is the address to hand back to
       Unlock, as the C check does. */
    HRESULT(WINAPI *Lock)(IDirectDrawSurface *This, LPRECT lpDestRect, LPDDSURFACEDESC lpDDSurfaceDesc, DWORD dwFlags, HANDLE hEvent);
    HRESULT(WINAPI *ReleaseDC)(IDirectDrawSurface *This, HDC hDC);
    HRESULT(WINAPI *Restore)(IDirectDrawSurface *This);
    HRESULT(WINAPI *SetClipper)(IDirectDrawSurface *This, LPDIRECTDRAWCLIPPER lpDDClipper);
    HRESULT(WINAPI *SetColorKey)(IDirectDrawSurface *This, DWORD dwFlags, LPDDCOLORKEY lpDDColorKey);
    HRESULT(WINAPI *SetOverlayPosition)(IDirectDrawSurface *This, LONG lX, LONG lY);
    /* Attaching a palette makes the surface hold a reference to it, so the program's own Release
       of the palette does not bring its count to zero. */
    HRESULT(WINAPI *SetPalette)(IDirectDrawSurface *This, LPDIRECTDRAWPALETTE lpDDPalette);
    HRESULT(WINAPI *Unlock)(IDirectDrawSurface *This, LPVOID lpSurfaceData);
    HRESULT(WINAPI *UpdateOverlay)(IDirectDrawSurface *This, LPRECT lpSrcRect, LPDIRECTDRAWSURFACE lpDDDestSurface, LPRECT lpDestRect, DWORD dwFlags, LPVOID lpDDOverlayFx);
    HRESULT(WINAPI *UpdateOverlayDisplay)(IDirectDrawSurface *This, DWORD dwFlags);
    HRESULT(WINAPI *UpdateOverlayZOrder)(IDirectDrawSurface *This, DWORD dwFlags, LPDIRECTDRAWSURFACE lpDDSReference);
};
struct IDirectDrawSurface {
    const struct IDirectDrawSurfaceVtbl *lpVtbl;
};

/* The first 36 slots mirror IDirectDrawSurfaceVtbl, with surface arguments typed as
   IDirectDrawSurface2. GetDDInterface, PageLock and PageUnlock follow, for 39 slots, or 156 bytes. */
struct IDirectDrawSurface2Vtbl {
    HRESULT(WINAPI *QueryInterface)(IDirectDrawSurface2 *This, REFIID riid, LPVOID *ppv);
    ULONG(WINAPI *AddRef)(IDirectDrawSurface2 *This);
    ULONG(WINAPI *Release)(IDirectDrawSurface2 *This);
    HRESULT(WINAPI *AddAttachedSurface)(IDirectDrawSurface2 *This, LPDIRECTDRAWSURFACE2 lpDDSAttachedSurface);
    HRESULT(WINAPI *AddOverlayDirtyRect)(IDirectDrawSurface2 *This, LPRECT lpRect);
    HRESULT(WINAPI *Blt)(IDirectDrawSurface2 *This, LPRECT lpDestRect, LPDIRECTDRAWSURFACE2 lpDDSrcSurface, LPRECT lpSrcRect, DWORD dwFlags, LPDDBLTFX lpDDBltFx);
    HRESULT(WINAPI *BltBatch)(IDirectDrawSurface2 *This, LPVOID lpDDBltBatch, DWORD dwCount, DWORD dwFlags);
    HRESULT(WINAPI *BltFast)(IDirectDrawSurface2 *This, DWORD dwX, DWORD dwY, LPDIRECTDRAWSURFACE2 lpDDSrcSurface, LPRECT lpSrcRect, DWORD dwTrans);
    HRESULT(WINAPI *DeleteAttachedSurface)(IDirectDrawSurface2 *This, DWORD dwFlags, LPDIRECTDRAWSURFACE2 lpDDSAttachedSurface);
    HRESULT(WINAPI *EnumAttachedSurfaces)(IDirectDrawSurface2 *This, LPVOID lpContext, LPVOID lpEnumSurfacesCallback);
    HRESULT(WINAPI *EnumOverlayZOrders)(IDirectDrawSurface2 *This, DWORD dwFlags, LPVOID lpContext, LPVOID lpfnCallback);
    HRESULT(WINAPI *Flip)(IDirectDrawSurface2 *This, LPDIRECTDRAWSURFACE2 lpDDSurfaceTargetOverride, DWORD dwFlags);
    HRESULT(WINAPI *GetAttachedSurface)(IDirectDrawSurface2 *This, LPDDSCAPS lpDDSCaps, LPDIRECTDRAWSURFACE2 *lplpDDAttachedSurface);
    HRESULT(WINAPI *GetBltStatus)(IDirectDrawSurface2 *This, DWORD dwFlags);
    HRESULT(WINAPI *GetCaps)(IDirectDrawSurface2 *This, LPDDSCAPS lpDDSCaps);
    HRESULT(WINAPI *GetClipper)(IDirectDrawSurface2 *This, LPDIRECTDRAWCLIPPER *lplpDDClipper);
    HRESULT(WINAPI *GetColorKey)(IDirectDrawSurface2 *This, DWORD dwFlags, LPDDCOLORKEY lpDDColorKey);
    HRESULT(WINAPI *GetDC)(IDirectDrawSurface2 *This, HDC *lphDC);
    HRESULT(WINAPI *GetFlipStatus)(IDirectDrawSurface2 *This, DWORD dwFlags);
    HRESULT(WINAPI *GetOverlayPosition)(IDirectDrawSurface2 *This, LPLONG lplX, LPLONG lplY);
    HRESULT(WINAPI *GetPalette)(IDirectDrawSurface2 *This, LPDIRECTDRAWPALETTE *lplpDDPalette);
    HRESULT(WINAPI *GetPixelFormat)(IDirectDrawSurface2 *This, LPDDPIXELFORMAT lpDDPixelFormat);
    HRESULT(WINAPI *GetSurfaceDesc)(IDirectDrawSurface2 *This, LPDDSURFACEDESC lpDDSurfaceDesc);
    HRESULT(WINAPI *Initialize)(IDirectDrawSurface2 *This, LPDIRECTDRAW lpDD, LPDDSURFACEDESC lpDDSurfaceDesc);
    HRESULT(WINAPI *IsLost)(IDirectDrawSurface2 *This);
    HRESULT(WINAPI *Lock)(IDirectDrawSurface2 *This, LPRECT lpDestRect, LPDDSURFACEDESC lpDDSurfaceDesc, DWORD dwFlags, HANDLE hEvent);
    HRESULT(WINAPI *ReleaseDC)(IDirectDrawSurface2 *This, HDC hDC);
    HRESULT(WINAPI *Restore)(IDirectDrawSurface2 *This);
    HRESULT(WINAPI *SetClipper)(IDirectDrawSurface2 *This, LPDIRECTDRAWCLIPPER lpDDClipper);
    HRESULT(WINAPI *SetColorKey)(IDirectDrawSurface2 *This, DWORD dwFlags, LPDDCOLORKEY lpDDColorKey);
    HRESULT(WINAPI *SetOverlayPosition)(IDirectDrawSurface2 *This, LONG lX, LONG lY);
    HRESULT(WINAPI *SetPalette)(IDirectDrawSurface2 *This, LPDIRECTDRAWPALETTE lpDDPalette);
    HRESULT(WINAPI *Unlock)(IDirectDrawSurface2 *This, LPVOID lpSurfaceData);
    HRESULT(WINAPI *UpdateOverlay)(IDirectDrawSurface2 *This, LPRECT lpSrcRect, LPDIRECTDRAWSURFACE2 lpDDDestSurface, LPRECT lpDestRect, DWORD dwFlags, LPVOID lpDDOverlayFx);
    HRESULT(WINAPI *UpdateOverlayDisplay)(IDirectDrawSurface2 *This, DWORD dwFlags);
    HRESULT(WINAPI *UpdateOverlayZOrder)(IDirectDrawSurface2 *This, DWORD dwFlags, LPDIRECTDRAWSURFACE2 lpDDSReference);
    HRESULT(WINAPI *GetDDInterface)(IDirectDrawSurface2 *This, LPVOID *lplpDD);
    HRESULT(WINAPI *PageLock)(IDirectDrawSurface2 *This, DWORD dwFlags);
    HRESULT(WINAPI *PageUnlock)(IDirectDrawSurface2 *This, DWORD dwFlags);
};
struct IDirectDrawSurface2 {
    const struct IDirectDrawSurface2Vtbl *lpVtbl;
};

/* Surface2's 39 slots with surface arguments typed as IDirectDrawSurface3, plus SetSurfaceDesc at
   slot 39, for 40 slots, or 160 bytes. Initialize still takes the first IDirectDraw. */
struct IDirectDrawSurface3Vtbl {
    HRESULT(WINAPI *QueryInterface)(IDirectDrawSurface3 *This, REFIID riid, LPVOID *ppv);
    ULONG(WINAPI *AddRef)(IDirectDrawSurface3 *This);
    ULONG(WINAPI *Release)(IDirectDrawSurface3 *This);
    HRESULT(WINAPI *AddAttachedSurface)(IDirectDrawSurface3 *This, LPDIRECTDRAWSURFACE3 lpDDSAttachedSurface);
    HRESULT(WINAPI *AddOverlayDirtyRect)(IDirectDrawSurface3 *This, LPRECT lpRect);
    HRESULT(WINAPI *Blt)(IDirectDrawSurface3 *This, LPRECT lpDestRect, LPDIRECTDRAWSURFACE3 lpDDSrcSurface, LPRECT lpSrcRect, DWORD dwFlags, LPDDBLTFX lpDDBltFx);
    HRESULT(WINAPI *BltBatch)(IDirectDrawSurface3 *This, LPVOID lpDDBltBatch, DWORD dwCount, DWORD dwFlags);
    HRESULT(WINAPI *BltFast)(IDirectDrawSurface3 *This, DWORD dwX, DWORD dwY, LPDIRECTDRAWSURFACE3 lpDDSrcSurface, LPRECT lpSrcRect, DWORD dwTrans);
    HRESULT(WINAPI *DeleteAttachedSurface)(IDirectDrawSurface3 *This, DWORD dwFlags, LPDIRECTDRAWSURFACE3 lpDDSAttachedSurface);
    HRESULT(WINAPI *EnumAttachedSurfaces)(IDirectDrawSurface3 *This, LPVOID lpContext, LPVOID lpEnumSurfacesCallback);
    HRESULT(WINAPI *EnumOverlayZOrders)(IDirectDrawSurface3 *This, DWORD dwFlags, LPVOID lpContext, LPVOID lpfnCallback);
    HRESULT(WINAPI *Flip)(IDirectDrawSurface3 *This, LPDIRECTDRAWSURFACE3 lpDDSurfaceTargetOverride, DWORD dwFlags);
    HRESULT(WINAPI *GetAttachedSurface)(IDirectDrawSurface3 *This, LPDDSCAPS lpDDSCaps, LPDIRECTDRAWSURFACE3 *lplpDDAttachedSurface);
    HRESULT(WINAPI *GetBltStatus)(IDirectDrawSurface3 *This, DWORD dwFlags);
    HRESULT(WINAPI *GetCaps)(IDirectDrawSurface3 *This, LPDDSCAPS lpDDSCaps);
    HRESULT(WINAPI *GetClipper)(IDirectDrawSurface3 *This, LPDIRECTDRAWCLIPPER *lplpDDClipper);
    HRESULT(WINAPI *GetColorKey)(IDirectDrawSurface3 *This, DWORD dwFlags, LPDDCOLORKEY lpDDColorKey);
    HRESULT(WINAPI *GetDC)(IDirectDrawSurface3 *This, HDC *lphDC);
    HRESULT(WINAPI *GetFlipStatus)(IDirectDrawSurface3 *This, DWORD dwFlags);
    HRESULT(WINAPI *GetOverlayPosition)(IDirectDrawSurface3 *This, LPLONG lplX, LPLONG lplY);
    HRESULT(WINAPI *GetPalette)(IDirectDrawSurface3 *This, LPDIRECTDRAWPALETTE *lplpDDPalette);
    HRESULT(WINAPI *GetPixelFormat)(IDirectDrawSurface3 *This, LPDDPIXELFORMAT lpDDPixelFormat);
    HRESULT(WINAPI *GetSurfaceDesc)(IDirectDrawSurface3 *This, LPDDSURFACEDESC lpDDSurfaceDesc);
    HRESULT(WINAPI *Initialize)(IDirectDrawSurface3 *This, LPDIRECTDRAW lpDD, LPDDSURFACEDESC lpDDSurfaceDesc);
    HRESULT(WINAPI *IsLost)(IDirectDrawSurface3 *This);
    HRESULT(WINAPI *Lock)(IDirectDrawSurface3 *This, LPRECT lpDestRect, LPDDSURFACEDESC lpDDSurfaceDesc, DWORD dwFlags, HANDLE hEvent);
    HRESULT(WINAPI *ReleaseDC)(IDirectDrawSurface3 *This, HDC hDC);
    HRESULT(WINAPI *Restore)(IDirectDrawSurface3 *This);
    HRESULT(WINAPI *SetClipper)(IDirectDrawSurface3 *This, LPDIRECTDRAWCLIPPER lpDDClipper);
    HRESULT(WINAPI *SetColorKey)(IDirectDrawSurface3 *This, DWORD dwFlags, LPDDCOLORKEY lpDDColorKey);
    HRESULT(WINAPI *SetOverlayPosition)(IDirectDrawSurface3 *This, LONG lX, LONG lY);
    HRESULT(WINAPI *SetPalette)(IDirectDrawSurface3 *This, LPDIRECTDRAWPALETTE lpDDPalette);
    HRESULT(WINAPI *Unlock)(IDirectDrawSurface3 *This, LPVOID lpSurfaceData);
    HRESULT(WINAPI *UpdateOverlay)(IDirectDrawSurface3 *This, LPRECT lpSrcRect, LPDIRECTDRAWSURFACE3 lpDDDestSurface, LPRECT lpDestRect, DWORD dwFlags, LPVOID lpDDOverlayFx);
    HRESULT(WINAPI *UpdateOverlayDisplay)(IDirectDrawSurface3 *This, DWORD dwFlags);
    HRESULT(WINAPI *UpdateOverlayZOrder)(IDirectDrawSurface3 *This, DWORD dwFlags, LPDIRECTDRAWSURFACE3 lpDDSReference);
    HRESULT(WINAPI *GetDDInterface)(IDirectDrawSurface3 *This, LPVOID *lplpDD);
    HRESULT(WINAPI *PageLock)(IDirectDrawSurface3 *This, DWORD dwFlags);
    HRESULT(WINAPI *PageUnlock)(IDirectDrawSurface3 *This, DWORD dwFlags);
    HRESULT(WINAPI *SetSurfaceDesc)(IDirectDrawSurface3 *This, LPDDSURFACEDESC lpDDSD, DWORD dwFlags);
};
struct IDirectDrawSurface3 {
    const struct IDirectDrawSurface3Vtbl *lpVtbl;
};

/* Seven slots, 28 bytes. GetEntries and SetEntries take flags, a first index, a count and an array
   of that many entries; the tour writes one entry and reads two. */
struct IDirectDrawPaletteVtbl {
    HRESULT(WINAPI *QueryInterface)(IDirectDrawPalette *This, REFIID riid, LPVOID *ppv);
    ULONG(WINAPI *AddRef)(IDirectDrawPalette *This);
    ULONG(WINAPI *Release)(IDirectDrawPalette *This);
    HRESULT(WINAPI *GetCaps)(IDirectDrawPalette *This, LPDWORD lpdwCaps);
    /* Worked argument bytes: This and four four-byte arguments make 20. */
    HRESULT(WINAPI *GetEntries)(IDirectDrawPalette *This, DWORD dwFlags, DWORD dwBase, DWORD dwNumEntries, LPPALETTEENTRY lpEntries);
    HRESULT(WINAPI *Initialize)(IDirectDrawPalette *This, LPDIRECTDRAW lpDD, DWORD dwFlags, LPPALETTEENTRY lpDDColorTable);
    HRESULT(WINAPI *SetEntries)(IDirectDrawPalette *This, DWORD dwFlags, DWORD dwStartingEntry, DWORD dwCount, LPPALETTEENTRY lpEntries);
};
struct IDirectDrawPalette {
    const struct IDirectDrawPaletteVtbl *lpVtbl;
};

/* Nine slots, 36 bytes. GetClipList's lpdwSize gives the buffer's size in bytes; the tour passes a
   header with room for four rectangles. */
struct IDirectDrawClipperVtbl {
    HRESULT(WINAPI *QueryInterface)(IDirectDrawClipper *This, REFIID riid, LPVOID *ppv);
    ULONG(WINAPI *AddRef)(IDirectDrawClipper *This);
    ULONG(WINAPI *Release)(IDirectDrawClipper *This);
    HRESULT(WINAPI *GetClipList)(IDirectDrawClipper *This, LPRECT lpRect, LPRGNDATA lpClipList, LPDWORD lpdwSize);
    HRESULT(WINAPI *GetHWnd)(IDirectDrawClipper *This, HWND *lphWnd);
    HRESULT(WINAPI *Initialize)(IDirectDrawClipper *This, LPDIRECTDRAW lpDD, DWORD dwFlags);
    HRESULT(WINAPI *IsClipListChanged)(IDirectDrawClipper *This, BOOL *lpbChanged);
    HRESULT(WINAPI *SetClipList)(IDirectDrawClipper *This, LPRGNDATA lpClipList, DWORD dwFlags);
    /* Flags come before the window handle here, the reverse of SetCooperativeLevel's order. */
    HRESULT(WINAPI *SetHWnd)(IDirectDrawClipper *This, DWORD dwFlags, HWND hWnd);
};
struct IDirectDrawClipper {
    const struct IDirectDrawClipperVtbl *lpVtbl;
};

/* The two exported entry points, called directly rather than through a vtable. */
HRESULT WINAPI DirectDrawCreate(GUID *lpGUID, LPDIRECTDRAW *lplpDD, IUnknown *pUnkOuter);
/* Calls the callback once per device with the context given here. */
HRESULT WINAPI DirectDrawEnumerateA(LPDDENUMCALLBACKA lpCallback, LPVOID lpContext);

#ifdef __cplusplus
}
#endif

/* --- Checks against the layout ------------------------------------------- */

#ifdef __cplusplus
#define DDRAW_ABI_ASSERT(condition, what) static_assert(condition, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
/* C11 has _Static_assert as a keyword and C++ uses static_assert, so the check macros below share
   one spelling. */
#define DDRAW_ABI_ASSERT(condition, what) _Static_assert(condition, what)
#else
/* Before C11 the compiler's own static assertion, marked as its extension. */
#define DDRAW_ABI_ASSERT(condition, what) __extension__ _Static_assert(condition, what)
#endif

/* Each check macro ends in its own semicolon, so a list can apply it entry after entry with
   nothing in between. */
#define DDRAW_ABI_RECORD(record, bytes) DDRAW_ABI_ASSERT(sizeof(record) == (bytes), #record " size");
/* sizeof of a member reached through a null pointer is never evaluated, so this reads the field's
   size without an object. The offset and the size must both match. */
#define DDRAW_ABI_FIELD(record, field, offset, bytes)                                        \
    DDRAW_ABI_ASSERT(offsetof(record, field) == (offset) && sizeof(((record *)0)->field) == (bytes), \
                     #record "." #field);
/* Only the slot count is checked, at four bytes per slot, and d1 to b7 are unused here. The check
   holds only where a function pointer is four bytes. */
#define DDRAW_ABI_INTERFACE(name, slots, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    DDRAW_ABI_ASSERT(sizeof(struct name##Vtbl) == (slots) * 4, #name " slot count");
/* Slot N must sit at byte N*4; for instance, IDirectDraw2's GetAvailableVidMem, slot 23, must be
   at byte 92. */
#define DDRAW_ABI_SLOT(name, method, slot, argumentBytes) \
    DDRAW_ABI_ASSERT(offsetof(struct name##Vtbl, method) == (slot) * 4, #name "::" #method " slot");

/* Each list from ddraw_layout.h is expanded with one check macro, so every listed record, field,
   interface and slot becomes one compile-time assertion. A mismatch stops the build with a message
   naming the entry. */
DDRAW_RECORDS(DDRAW_ABI_RECORD)
DDRAW_FIELDS(DDRAW_ABI_FIELD)
DDRAW_INTERFACES(DDRAW_ABI_INTERFACE)
DDRAW_SLOTS(DDRAW_ABI_SLOT)

#ifdef __cplusplus
#include <type_traits>
/* The bytes a stdcall method takes off the stack: every argument rounded up to
 * four, a reference passed as its address. */
template <typename T>
constexpr unsigned DdrawStackBytes() {
    /* Worked example: a two-byte argument rounds to (2 + 3) / 4 * 4 = 4, an eight-byte one stays
       8, and a reference such as C++'s REFIID counts 4 whatever it refers to. */
    return std::is_reference_v<T> ? 4u : (sizeof(T) + 3u) / 4u * 4u;
}
template <typename R, typename... A>
constexpr unsigned DdrawArgumentBytes(R(WINAPI *)(A...)) {
    /* Sums each parameter's bytes with a fold, and the leading 0u gives 0 for an empty pack.
       QueryInterface comes to 4 + 4 + 4 = 12. */
    return (0u + ... + DdrawStackBytes<A>());
}
/* A null pointer cast to the slot's own type lets the template deduce its parameters; the function
   it points at is never called. The fourth list value is the expected byte count. */
#define DDRAW_ABI_ARGUMENTS(name, method, slot, argumentBytes)                                      \
    static_assert(DdrawArgumentBytes(static_cast<decltype(name##Vtbl::method)>(nullptr)) == (argumentBytes), \
                  #name "::" #method " argument bytes");
/* Runs only in C++, since the fold, constexpr and type traits have no C form. */
DDRAW_SLOTS(DDRAW_ABI_ARGUMENTS)
#undef DDRAW_ABI_ARGUMENTS
#endif

#undef DDRAW_ABI_RECORD
#undef DDRAW_ABI_FIELD
#undef DDRAW_ABI_INTERFACE
#undef DDRAW_ABI_SLOT

#endif
