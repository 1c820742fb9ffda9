/* DirectDraw's interface to programs, described once: the records with every
 * field's offset and width, the sizes a program may state in dwSize, the
 * interfaces with their identifiers and every vtable slot with the bytes of
 * arguments the method takes off the stack (stdcall, `this` included), and
 * the numbers programs pass and get back.
 *
 * Programs compiled elsewhere rely on all of it. The program-side
 * declarations (ddraw_abi.h, orvo_ddraw.h) and the host's 32-bit view of the
 * records (ddraw/guest_records.h) are each checked against these lists at
 * compile time. Plain C preprocessor lists, so both C and C++ read them. */
#ifndef ORVO_DDRAW_LAYOUT_H
#define ORVO_DDRAW_LAYOUT_H

/* R(record, total bytes) */
#define DDRAW_RECORDS(R) \
    R(DDCOLORKEY, 8)     \
    R(DDPIXELFORMAT, 32) \
    R(DDSCAPS, 4)        \
    R(DDSCAPS2, 16)      \
    R(DDSURFACEDESC, 108) \
    R(DDBLTFX, 100)      \
    R(DDCAPS, 380)       \
    R(DDRAW_RECT, 16)    \
    R(DDRAW_PALETTEENTRY, 4) \
    R(DDRAW_RGNDATAHEADER, 32) \
    R(DDRAW_GUID, 16)

/* F(record, field, offset, bytes) */
#define DDRAW_FIELDS(F)                                   \
    F(DDCOLORKEY, dwColorSpaceLowValue, 0, 4)             \
    F(DDCOLORKEY, dwColorSpaceHighValue, 4, 4)            \
    F(DDPIXELFORMAT, dwSize, 0, 4)                        \
    F(DDPIXELFORMAT, dwFlags, 4, 4)                       \
    F(DDPIXELFORMAT, dwFourCC, 8, 4)                      \
    F(DDPIXELFORMAT, dwRGBBitCount, 12, 4)                \
    F(DDPIXELFORMAT, dwRBitMask, 16, 4)                   \
    F(DDPIXELFORMAT, dwGBitMask, 20, 4)                   \
    F(DDPIXELFORMAT, dwBBitMask, 24, 4)                   \
    F(DDPIXELFORMAT, dwRGBAlphaBitMask, 28, 4)            \
    F(DDSCAPS, dwCaps, 0, 4)                              \
    F(DDSCAPS2, dwCaps, 0, 4)                             \
    F(DDSCAPS2, dwCaps2, 4, 4)                            \
    F(DDSCAPS2, dwCaps3, 8, 4)                            \
    F(DDSCAPS2, dwCaps4, 12, 4)                           \
    F(DDSURFACEDESC, dwSize, 0, 4)                        \
    F(DDSURFACEDESC, dwFlags, 4, 4)                       \
    F(DDSURFACEDESC, dwHeight, 8, 4)                      \
    F(DDSURFACEDESC, dwWidth, 12, 4)                      \
    F(DDSURFACEDESC, lPitch, 16, 4)                       \
    F(DDSURFACEDESC, dwBackBufferCount, 20, 4)            \
    F(DDSURFACEDESC, dwRefreshRate, 24, 4)                \
    F(DDSURFACEDESC, dwAlphaBitDepth, 28, 4)              \
    F(DDSURFACEDESC, dwReserved, 32, 4)                   \
    F(DDSURFACEDESC, lpSurface, 36, 4)                    \
    F(DDSURFACEDESC, ddckCKDestOverlay, 40, 8)            \
    F(DDSURFACEDESC, ddckCKDestBlt, 48, 8)                \
    F(DDSURFACEDESC, ddckCKSrcOverlay, 56, 8)             \
    F(DDSURFACEDESC, ddckCKSrcBlt, 64, 8)                 \
    F(DDSURFACEDESC, ddpfPixelFormat, 72, 32)             \
    F(DDSURFACEDESC, ddsCaps, 104, 4)                     \
    F(DDBLTFX, dwSize, 0, 4)                              \
    F(DDBLTFX, dwDDFX, 4, 4)                              \
    F(DDBLTFX, dwROP, 8, 4)                               \
    F(DDBLTFX, dwDDROP, 12, 4)                            \
    F(DDBLTFX, dwRotationAngle, 16, 4)                    \
    F(DDBLTFX, dwZBufferOpCode, 20, 4)                    \
    F(DDBLTFX, dwZBufferLow, 24, 4)                       \
    F(DDBLTFX, dwZBufferHigh, 28, 4)                      \
    F(DDBLTFX, dwZBufferBaseDest, 32, 4)                  \
    F(DDBLTFX, dwZDestConstBitDepth, 36, 4)               \
    F(DDBLTFX, dwZDestConst, 40, 4)                       \
    F(DDBLTFX, dwZSrcConstBitDepth, 44, 4)                \
    F(DDBLTFX, dwZSrcConst, 48, 4)                        \
    F(DDBLTFX, dwAlphaEdgeBlendBitDepth, 52, 4)           \
    F(DDBLTFX, dwAlphaEdgeBlend, 56, 4)                   \
    F(DDBLTFX, dwReserved, 60, 4)                         \
    F(DDBLTFX, dwAlphaDestConstBitDepth, 64, 4)           \
    F(DDBLTFX, dwAlphaDestConst, 68, 4)                   \
    F(DDBLTFX, dwAlphaSrcConstBitDepth, 72, 4)            \
    F(DDBLTFX, dwAlphaSrcConst, 76, 4)                    \
    F(DDBLTFX, dwFillColor, 80, 4)                        \
    F(DDBLTFX, ddckDestColorkey, 84, 8)                   \
    F(DDBLTFX, ddckSrcColorkey, 92, 8)                    \
    F(DDCAPS, dwSize, 0, 4)                               \
    F(DDCAPS, dwCaps, 4, 4)                               \
    F(DDCAPS, dwCaps2, 8, 4)                              \
    F(DDCAPS, dwCKeyCaps, 12, 4)                          \
    F(DDCAPS, dwFXCaps, 16, 4)                            \
    F(DDCAPS, dwFXAlphaCaps, 20, 4)                       \
    F(DDCAPS, dwPalCaps, 24, 4)                           \
    F(DDCAPS, dwSVCaps, 28, 4)                            \
    F(DDCAPS, dwAlphaBltConstBitDepths, 32, 4)            \
    F(DDCAPS, dwAlphaBltPixelBitDepths, 36, 4)            \
    F(DDCAPS, dwAlphaBltSurfaceBitDepths, 40, 4)          \
    F(DDCAPS, dwAlphaOverlayConstBitDepths, 44, 4)        \
    F(DDCAPS, dwAlphaOverlayPixelBitDepths, 48, 4)        \
    F(DDCAPS, dwAlphaOverlaySurfaceBitDepths, 52, 4)      \
    F(DDCAPS, dwZBufferBitDepths, 56, 4)                  \
    F(DDCAPS, dwVidMemTotal, 60, 4)                       \
    F(DDCAPS, dwVidMemFree, 64, 4)                        \
    F(DDCAPS, dwMaxVisibleOverlays, 68, 4)                \
    F(DDCAPS, dwCurrVisibleOverlays, 72, 4)               \
    F(DDCAPS, dwNumFourCCCodes, 76, 4)                    \
    F(DDCAPS, dwAlignBoundarySrc, 80, 4)                  \
    F(DDCAPS, dwAlignSizeSrc, 84, 4)                      \
    F(DDCAPS, dwAlignBoundaryDest, 88, 4)                 \
    F(DDCAPS, dwAlignSizeDest, 92, 4)                     \
    F(DDCAPS, dwAlignStrideAlign, 96, 4)                  \
    F(DDCAPS, dwRops, 100, 32)                            \
    F(DDCAPS, ddsOldCaps, 132, 4)                         \
    F(DDCAPS, dwMinOverlayStretch, 136, 4)                \
    F(DDCAPS, dwMaxOverlayStretch, 140, 4)                \
    F(DDCAPS, dwMinLiveVideoStretch, 144, 4)              \
    F(DDCAPS, dwMaxLiveVideoStretch, 148, 4)              \
    F(DDCAPS, dwMinHwCodecStretch, 152, 4)                \
    F(DDCAPS, dwMaxHwCodecStretch, 156, 4)                \
    F(DDCAPS, dwReserved1, 160, 4)                        \
    F(DDCAPS, dwReserved2, 164, 4)                        \
    F(DDCAPS, dwReserved3, 168, 4)                        \
    F(DDCAPS, dwSVBCaps, 172, 4)                          \
    F(DDCAPS, dwSVBCKeyCaps, 176, 4)                      \
    F(DDCAPS, dwSVBFXCaps, 180, 4)                        \
    F(DDCAPS, dwSVBRops, 184, 32)                         \
    F(DDCAPS, dwVSBCaps, 216, 4)                          \
    F(DDCAPS, dwVSBCKeyCaps, 220, 4)                      \
    F(DDCAPS, dwVSBFXCaps, 224, 4)                        \
    F(DDCAPS, dwVSBRops, 228, 32)                         \
    F(DDCAPS, dwSSBCaps, 260, 4)                          \
    F(DDCAPS, dwSSBCKeyCaps, 264, 4)                      \
    F(DDCAPS, dwSSBFXCaps, 268, 4)                        \
    F(DDCAPS, dwSSBRops, 272, 32)                         \
    F(DDCAPS, dwMaxVideoPorts, 304, 4)                    \
    F(DDCAPS, dwCurrVideoPorts, 308, 4)                   \
    F(DDCAPS, dwSVBCaps2, 312, 4)                         \
    F(DDCAPS, dwNLVBCaps, 316, 4)                         \
    F(DDCAPS, dwNLVBCaps2, 320, 4)                        \
    F(DDCAPS, dwNLVBCKeyCaps, 324, 4)                     \
    F(DDCAPS, dwNLVBFXCaps, 328, 4)                       \
    F(DDCAPS, dwNLVBRops, 332, 32)                        \
    F(DDCAPS, ddsCaps, 364, 16)                           \
    F(DDRAW_RECT, left, 0, 4)                             \
    F(DDRAW_RECT, top, 4, 4)                              \
    F(DDRAW_RECT, right, 8, 4)                            \
    F(DDRAW_RECT, bottom, 12, 4)                          \
    F(DDRAW_PALETTEENTRY, peRed, 0, 1)                    \
    F(DDRAW_PALETTEENTRY, peGreen, 1, 1)                  \
    F(DDRAW_PALETTEENTRY, peBlue, 2, 1)                   \
    F(DDRAW_PALETTEENTRY, peFlags, 3, 1)                  \
    F(DDRAW_RGNDATAHEADER, dwSize, 0, 4)                  \
    F(DDRAW_RGNDATAHEADER, iType, 4, 4)                   \
    F(DDRAW_RGNDATAHEADER, nCount, 8, 4)                  \
    F(DDRAW_RGNDATAHEADER, nRgnSize, 12, 4)               \
    F(DDRAW_RGNDATAHEADER, rcBound, 16, 16)               \
    F(DDRAW_GUID, Data1, 0, 4)                            \
    F(DDRAW_GUID, Data2, 4, 2)                            \
    F(DDRAW_GUID, Data3, 6, 2)                            \
    F(DDRAW_GUID, Data4, 8, 8)

/* S(record, a size a program may state in its dwSize). DDCAPS grew with
 * DirectDraw: the first field set, the system-to-video blit fields, the video
 * ports and non-local blits, then DDSCAPS2 at its end. */
#define DDRAW_STATED_SIZES(S) \
    S(DDCAPS, 172)            \
    S(DDCAPS, 316)            \
    S(DDCAPS, 364)            \
    S(DDCAPS, 380)            \
    S(DDSURFACEDESC, 108)     \
    S(DDBLTFX, 100)           \
    S(DDPIXELFORMAT, 32)

/* I(interface, slots, Data1, Data2, Data3, Data4 bytes 0..7) */
#define DDRAW_INTERFACES(I)                                                                         \
    I(IDirectDraw, 23, 0x6C14DB80, 0xA733, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60)        \
    I(IDirectDraw2, 24, 0xB3A6F3E0, 0x2B43, 0x11CF, 0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56)       \
    I(IDirectDrawSurface, 36, 0x6C14DB81, 0xA733, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60) \
    I(IDirectDrawSurface2, 39, 0x57805885, 0x6EEC, 0x11CF, 0x94, 0x41, 0xA8, 0x23, 0x03, 0xC1, 0x0E, 0x27) \
    I(IDirectDrawSurface3, 40, 0xDA044E00, 0x69B2, 0x11D0, 0xA1, 0xD5, 0x00, 0xAA, 0x00, 0xB8, 0xDF, 0xBB) \
    I(IDirectDrawPalette, 7, 0x6C14DB84, 0xA733, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60) \
    I(IDirectDrawClipper, 9, 0x6C14DB85, 0xA733, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60)

/* The interface every COM object answers to. */
#define DDRAW_IUNKNOWN_IID(G) G(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

/* The first three slots of every interface. */
#define DDRAW_UNKNOWN_SLOTS(S, i) \
    S(i, QueryInterface, 0, 12)   \
    S(i, AddRef, 1, 4)            \
    S(i, Release, 2, 4)

/* IDirectDraw and IDirectDraw2 differ in SetDisplayMode's arguments, and the
 * second adds GetAvailableVidMem. */
#define DDRAW_DIRECTDRAW_SLOTS(S, i, setDisplayModeBytes) \
    DDRAW_UNKNOWN_SLOTS(S, i)                             \
    S(i, Compact, 3, 4)                                   \
    S(i, CreateClipper, 4, 16)                            \
    S(i, CreatePalette, 5, 20)                            \
    S(i, CreateSurface, 6, 16)                            \
    S(i, DuplicateSurface, 7, 12)                         \
    S(i, EnumDisplayModes, 8, 20)                         \
    S(i, EnumSurfaces, 9, 20)                             \
    S(i, FlipToGDISurface, 10, 4)                         \
    S(i, GetCaps, 11, 12)                                 \
    S(i, GetDisplayMode, 12, 8)                           \
    S(i, GetFourCCCodes, 13, 12)                          \
    S(i, GetGDISurface, 14, 8)                            \
    S(i, GetMonitorFrequency, 15, 8)                      \
    S(i, GetScanLine, 16, 8)                              \
    S(i, GetVerticalBlankStatus, 17, 8)                   \
    S(i, Initialize, 18, 8)                               \
    S(i, RestoreDisplayMode, 19, 4)                       \
    S(i, SetCooperativeLevel, 20, 12)                     \
    S(i, SetDisplayMode, 21, setDisplayModeBytes)         \
    S(i, WaitForVerticalBlank, 22, 12)

/* Expands to the 36 slots, 0 through 35, that DDRAW_INTERFACES states for IDirectDrawSurface. The
   three IUnknown slots come first, then the surface methods from slot 3 in order. A program calls
   by slot index, so these numbers must stay consecutive and in this order, because inserting a
   method shifts every later slot. Argument bytes divided by 4 give the stdcall argument count
   including this. For example, Blt's 24 is this plus five arguments, matching
   IDirectDrawSurface_Blt(p, a, b, c, d, e), and IsLost's 4 is this alone. */
#define DDRAW_SURFACE_SLOTS(S, i)        \
    DDRAW_UNKNOWN_SLOTS(S, i)            \
    S(i, AddAttachedSurface, 3, 8)       \
    S(i, AddOverlayDirtyRect, 4, 8)      \
    S(i, Blt, 5, 24)                     \
    S(i, BltBatch, 6, 16)                \
    S(i, BltFast, 7, 24)                 \
    S(i, DeleteAttachedSurface, 8, 12)   \
    S(i, EnumAttachedSurfaces, 9, 12)    \
    S(i, EnumOverlayZOrders, 10, 16)     \
    S(i, Flip, 11, 12)                   \
    S(i, GetAttachedSurface, 12, 12)     \
    S(i, GetBltStatus, 13, 8)            \
    S(i, GetCaps, 14, 8)                 \
    S(i, GetClipper, 15, 8)              \
    S(i, GetColorKey, 16, 12)            \
    S(i, GetDC, 17, 8)                   \
    S(i, GetFlipStatus, 18, 8)           \
    S(i, GetOverlayPosition, 19, 12)     \
    S(i, GetPalette, 20, 8)              \
    S(i, GetPixelFormat, 21, 8)          \
    S(i, GetSurfaceDesc, 22, 8)          \
    S(i, Initialize, 23, 12)             \
    S(i, IsLost, 24, 4)                  \
    S(i, Lock, 25, 20)                   \
    S(i, ReleaseDC, 26, 8)               \
    S(i, Restore, 27, 4)                 \
    S(i, SetClipper, 28, 8)              \
    S(i, SetColorKey, 29, 12)            \
    S(i, SetOverlayPosition, 30, 12)     \
    S(i, SetPalette, 31, 8)              \
    S(i, Unlock, 32, 8)                  \
    S(i, UpdateOverlay, 33, 24)          \
    S(i, UpdateOverlayDisplay, 34, 8)    \
    S(i, UpdateOverlayZOrder, 35, 12)

/* Appends slots 36 to 38 to the surface list, giving the 39 slots that IDirectDrawSurface2 and
   IDirectDrawSurface3 both start with. DDRAW_SLOTS then adds SetSurfaceDesc as slot 39 for
   IDirectDrawSurface3 alone, reaching its 40. Each of the three takes 8 bytes, which is this plus
   one argument, as their one-argument call macros in orvo_ddraw.h show. */
#define DDRAW_SURFACE2_SLOTS(S, i) \
    DDRAW_SURFACE_SLOTS(S, i)      \
    S(i, GetDDInterface, 36, 8)    \
    S(i, PageLock, 37, 8)          \
    S(i, PageUnlock, 38, 8)

/* S(interface, method, slot, argument bytes) for every slot of every interface. */
#define DDRAW_SLOTS(S)                                        \
    DDRAW_DIRECTDRAW_SLOTS(S, IDirectDraw, 16)                \
    DDRAW_DIRECTDRAW_SLOTS(S, IDirectDraw2, 24)               \
    S(IDirectDraw2, GetAvailableVidMem, 23, 16)               \
    DDRAW_SURFACE_SLOTS(S, IDirectDrawSurface)                \
    DDRAW_SURFACE2_SLOTS(S, IDirectDrawSurface2)              \
    DDRAW_SURFACE2_SLOTS(S, IDirectDrawSurface3)              \
    S(IDirectDrawSurface3, SetSurfaceDesc, 39, 12)            \
    DDRAW_UNKNOWN_SLOTS(S, IDirectDrawPalette)                \
    S(IDirectDrawPalette, GetCaps, 3, 8)                      \
    S(IDirectDrawPalette, GetEntries, 4, 20)                  \
    S(IDirectDrawPalette, Initialize, 5, 16)                  \
    S(IDirectDrawPalette, SetEntries, 6, 20)                  \
    DDRAW_UNKNOWN_SLOTS(S, IDirectDrawClipper)                \
    S(IDirectDrawClipper, GetClipList, 3, 16)                 \
    S(IDirectDrawClipper, GetHWnd, 4, 8)                      \
    S(IDirectDrawClipper, Initialize, 5, 12)                  \
    S(IDirectDrawClipper, IsClipListChanged, 6, 8)            \
    S(IDirectDrawClipper, SetClipList, 7, 12)                 \
    S(IDirectDrawClipper, SetHWnd, 8, 12)

/* E(export, argument bytes): ddraw.dll's stdcall exports. */
#define DDRAW_EXPORTS(E)        \
    E(DirectDrawCreate, 12)     \
    E(DirectDrawEnumerateA, 8)

/* C(name, value): the numbers programs pass and get back. */
#define DDRAW_CONSTANTS(C)                                  \
    C(DD_OK, 0x00000000)                                    \
    C(DDERR_GENERIC, 0x80004005)                            \
    C(DDERR_UNSUPPORTED, 0x80004001)                        \
    C(DDERR_INVALIDPARAMS, 0x80070057)                      \
    C(DDERR_OUTOFMEMORY, 0x8007000E)                        \
    C(DDERR_NOTINITIALIZED, 0x800401F0)                     \
    C(DDERR_INVALIDCAPS, 0x88760064)                        \
    C(DDERR_INVALIDMODE, 0x88760078)                        \
    C(DDERR_INVALIDOBJECT, 0x88760082)                      \
    C(DDERR_INVALIDPIXELFORMAT, 0x88760091)                 \
    C(DDERR_INVALIDRECT, 0x88760096)                        \
    C(DDERR_NOCLIPLIST, 0x887600CD)                         \
    C(DDERR_NOCOOPERATIVELEVELSET, 0x887600D4)              \
    C(DDERR_NOCOLORKEY, 0x887600D7)                         \
    C(DDERR_NOEXCLUSIVEMODE, 0x887600E1)                    \
    C(DDERR_NOTFOUND, 0x887600FF)                           \
    C(DDERR_NORASTEROPHW, 0x88760118)                       \
    C(DDERR_OUTOFVIDEOMEMORY, 0x8876017C)                   \
    C(DDERR_SURFACEBUSY, 0x887601AE)                        \
    C(DDERR_SURFACELOST, 0x887601C2)                        \
    C(DDERR_WASSTILLDRAWING, 0x8876021C)                    \
    C(DDERR_INVALIDDIRECTDRAWGUID, 0x88760231)              \
    C(DDERR_NODIRECTDRAWHW, 0x88760233)                     \
    C(DDERR_PRIMARYSURFACEALREADYEXISTS, 0x88760234)        \
    C(DDERR_REGIONTOOSMALL, 0x88760236)                     \
    C(DDERR_NOCLIPPERATTACHED, 0x88760238)                  \
    C(DDERR_HWNDALREADYSET, 0x8876023B)                     \
    C(DDERR_NOPALETTEATTACHED, 0x8876023C)                  \
    C(DDERR_BLTFASTCANTCLIP, 0x8876023E)                    \
    C(DDERR_EXCLUSIVEMODEALREADYSET, 0x88760245)            \
    C(DDERR_NOTFLIPPABLE, 0x88760246)                       \
    C(DDERR_NOTLOCKED, 0x88760248)                          \
    C(DDERR_CANTCREATEDC, 0x88760249)                       \
    C(DDERR_WRONGMODE, 0x8876024B)                          \
    C(DDERR_NOTPALETTIZED, 0x8876024D)                      \
    C(E_NOINTERFACE, 0x80004002)                            \
    C(CLASS_E_NOAGGREGATION, 0x80040110)                    \
    C(DDSD_CAPS, 0x00000001)                                \
    C(DDSD_HEIGHT, 0x00000002)                              \
    C(DDSD_WIDTH, 0x00000004)                               \
    C(DDSD_PITCH, 0x00000008)                               \
    C(DDSD_BACKBUFFERCOUNT, 0x00000020)                     \
    C(DDSD_LPSURFACE, 0x00000800)                           \
    C(DDSD_PIXELFORMAT, 0x00001000)                         \
    C(DDSD_CKDESTBLT, 0x00004000)                           \
    C(DDSD_CKSRCBLT, 0x00010000)                            \
    C(DDSD_REFRESHRATE, 0x00040000)                         \
    C(DDSCAPS_BACKBUFFER, 0x00000004)                       \
    C(DDSCAPS_COMPLEX, 0x00000008)                          \
    C(DDSCAPS_FLIP, 0x00000010)                             \
    C(DDSCAPS_FRONTBUFFER, 0x00000020)                      \
    C(DDSCAPS_OFFSCREENPLAIN, 0x00000040)                   \
    C(DDSCAPS_PRIMARYSURFACE, 0x00000200)                   \
    C(DDSCAPS_SYSTEMMEMORY, 0x00000800)                     \
    C(DDSCAPS_VIDEOMEMORY, 0x00004000)                      \
    C(DDSCAPS_VISIBLE, 0x00008000)                          \
    C(DDSCAPS_LOCALVIDMEM, 0x10000000)                      \
    C(DDPF_PALETTEINDEXED8, 0x00000020)                     \
    C(DDPF_RGB, 0x00000040)                                 \
    C(DDSCL_FULLSCREEN, 0x00000001)                         \
    C(DDSCL_ALLOWREBOOT, 0x00000002)                        \
    C(DDSCL_NOWINDOWCHANGES, 0x00000004)                    \
    C(DDSCL_NORMAL, 0x00000008)                             \
    C(DDSCL_EXCLUSIVE, 0x00000010)                          \
    C(DDSCL_ALLOWMODEX, 0x00000040)                         \
    C(DDBLT_ALPHADEST, 0x00000001)                          \
    C(DDBLT_ASYNC, 0x00000200)                              \
    C(DDBLT_COLORFILL, 0x00000400)                          \
    C(DDBLT_DDFX, 0x00000800)                               \
    C(DDBLT_DDROPS, 0x00001000)                             \
    C(DDBLT_KEYDEST, 0x00002000)                            \
    C(DDBLT_KEYDESTOVERRIDE, 0x00004000)                    \
    C(DDBLT_KEYSRC, 0x00008000)                             \
    C(DDBLT_KEYSRCOVERRIDE, 0x00010000)                     \
    C(DDBLT_ROP, 0x00020000)                                \
    C(DDBLT_ROTATIONANGLE, 0x00040000)                      \
    C(DDBLT_ZBUFFER, 0x00080000)                            \
    C(DDBLT_WAIT, 0x01000000)                               \
    C(DDBLTFAST_NOCOLORKEY, 0x00000000)                     \
    C(DDBLTFAST_SRCCOLORKEY, 0x00000001)                    \
    C(DDBLTFAST_DESTCOLORKEY, 0x00000002)                   \
    C(DDBLTFAST_WAIT, 0x00000010)                           \
    C(DDCKEY_COLORSPACE, 0x00000001)                        \
    C(DDCKEY_DESTBLT, 0x00000002)                           \
    C(DDCKEY_DESTOVERLAY, 0x00000004)                       \
    C(DDCKEY_SRCBLT, 0x00000008)                            \
    C(DDCKEY_SRCOVERLAY, 0x00000010)                        \
    C(DDFLIP_WAIT, 0x00000001)                              \
    C(DDLOCK_SURFACEMEMORYPTR, 0x00000000)                  \
    C(DDLOCK_WAIT, 0x00000001)                              \
    C(DDLOCK_EVENT, 0x00000002)                             \
    C(DDLOCK_READONLY, 0x00000010)                          \
    C(DDLOCK_WRITEONLY, 0x00000020)                         \
    C(DDLOCK_NOSYSLOCK, 0x00000800)                         \
    C(DDGBS_CANBLT, 0x00000001)                             \
    C(DDGBS_ISBLTDONE, 0x00000002)                          \
    C(DDGFS_CANFLIP, 0x00000001)                            \
    C(DDGFS_ISFLIPDONE, 0x00000002)                         \
    C(DDWAITVB_BLOCKBEGIN, 0x00000001)                      \
    C(DDWAITVB_BLOCKBEGINEVENT, 0x00000002)                 \
    C(DDWAITVB_BLOCKEND, 0x00000004)                        \
    C(DDPCAPS_4BIT, 0x00000001)                             \
    C(DDPCAPS_8BITENTRIES, 0x00000002)                      \
    C(DDPCAPS_8BIT, 0x00000004)                             \
    C(DDPCAPS_INITIALIZE, 0x00000008)                       \
    C(DDPCAPS_PRIMARYSURFACE, 0x00000010)                   \
    C(DDPCAPS_ALLOW256, 0x00000040)                         \
    C(DDENUMRET_CANCEL, 0x00000000)                         \
    C(DDENUMRET_OK, 0x00000001)                             \
    C(DDCAPS_BLT, 0x00000040)                               \
    C(DDCAPS_BLTSTRETCH, 0x00000200)                        \
    C(DDCAPS_COLORKEY, 0x00400000)                          \
    C(DDCAPS_BLTCOLORFILL, 0x04000000)                      \
    C(DDCAPS_PALETTE, 0x00008000)                           \
    C(DDCKEYCAPS_DESTBLT, 0x00000001)                       \
    C(DDCKEYCAPS_SRCBLT, 0x00000200)

#endif
