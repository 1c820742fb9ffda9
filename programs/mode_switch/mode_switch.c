/* A program that changes display modes as it runs, and looks after the
 * surfaces each change takes away. In every mode it makes a flipping chain
 * and an off-screen tile in video memory, draws two frames (a fill and the
 * tile copied four times), locks each and compares it with the frame it
 * computed, and flips. A mode change loses every video-memory surface: the
 * program asks each surface it holds (IsLost) and restores it; a surface
 * made in another mode answers DDERR_WRONGMODE and stays lost, so the chain
 * is made again, while a tile whose mode comes round again is restored and
 * drawn afresh. A system-memory copy of the first tile keeps its pixels
 * through the changes and is drawn from when its mode is back.
 * It prints a line a mode, the first differences, and exits 1 when anything
 * differed from what it expected, 2 when DirectDraw refused a call. */
#include <stdio.h>
#include <string.h>

#include "orvo_ddraw.h"

#define MAX_WIDTH 800
#define MAX_HEIGHT 600
#define TILE 48
#define FRAMES_A_MODE 2
#define SHOWN_DIFFERENCES 5

typedef struct Mode {
    int width, height, bpp;
} Mode;

static const Mode kModes[] = {{640, 480, 16}, {320, 240, 8}, {800, 600, 32}, {640, 480, 16}, {320, 240, 8}};
#define MODES ((int)(sizeof kModes / sizeof kModes[0]))

/* A tile kept from the mode it was made in. */
typedef struct Tile {
    LPDIRECTDRAWSURFACE surface;
    Mode mode;
} Tile;

static DWORD expected[MAX_HEIGHT][MAX_WIDTH];
static Tile tiles[MODES];
static int tileCount;
static unsigned long differences, surprises;

static int Failed(const char *what, HRESULT result) {
    printf("%s failed: 0x%08lX\n", what, (unsigned long)result);
    return 2;
}

static int SameMode(Mode a, Mode b) { return a.width == b.width && a.height == b.height && a.bpp == b.bpp; }

/* An answer other than the one expected is counted and shown. */
static void Expect(const char *what, HRESULT got, HRESULT wanted) {
    if (got == wanted) return;
    ++surprises;
    printf("%s: 0x%08lX, expected 0x%08lX\n", what, (unsigned long)got, (unsigned long)wanted);
}

static DWORD Mask(int bpp) { return bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1; }

/* The tile's picture: a pattern over the whole pixel, different at each depth. */
static DWORD TilePixel(int x, int y, int bpp) {
    DWORD v = (DWORD)(x * 0x01030507u + y * 0x0B0D1113u) ^ (DWORD)(x * y * 0x17u);
    return v & Mask(bpp);
}

static DWORD FillColour(int step, int frame, int bpp) { return (DWORD)(0x9E3779B9u * (step * 4 + frame + 1)) & Mask(bpp); }

static DWORD ReadPixel(const BYTE *row, int x, int bpp) {
    if (bpp == 8) return row[x];
    if (bpp == 16) return ((const WORD *)row)[x];
    return ((const DWORD *)row)[x];
}

static void WritePixel(BYTE *row, int x, int bpp, DWORD value) {
    if (bpp == 8) row[x] = (BYTE)value;
    else if (bpp == 16) ((WORD *)row)[x] = (WORD)value;
    else ((DWORD *)row)[x] = value;
}

/* Draws the tile's picture into a surface through the address Lock gives. */
static int PaintTile(LPDIRECTDRAWSURFACE surface, int bpp) {
    DDSURFACEDESC desc;
    HRESULT r;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if ((r = IDirectDrawSurface_Lock(surface, NULL, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, NULL)) != DD_OK)
        return Failed("Lock (tile)", r);
    for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE; ++x) WritePixel((BYTE *)desc.lpSurface + y * desc.lPitch, x, bpp, TilePixel(x, y, bpp));
    if ((r = IDirectDrawSurface_Unlock(surface, desc.lpSurface)) != DD_OK) return Failed("Unlock (tile)", r);
    return 0;
}

static int MakeTile(LPDIRECTDRAW dd, DWORD memory, LPDIRECTDRAWSURFACE *surface) {
    DDSURFACEDESC desc;
    HRESULT r;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | memory;
    desc.dwWidth = TILE;
    desc.dwHeight = TILE;
    if ((r = IDirectDraw_CreateSurface(dd, &desc, surface, NULL)) != DD_OK) return Failed("CreateSurface (tile)", r);
    return 0;
}

static int MakeChain(LPDIRECTDRAW dd, LPDIRECTDRAWSURFACE *front, LPDIRECTDRAWSURFACE *back) {
    DDSURFACEDESC desc;
    DDSCAPS caps;
    HRESULT r;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
    if ((r = IDirectDraw_CreateSurface(dd, &desc, front, NULL)) != DD_OK) return Failed("CreateSurface (chain)", r);
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    if ((r = IDirectDrawSurface_GetAttachedSurface(*front, &caps, back)) != DD_OK)
        return Failed("GetAttachedSurface", r);
    return 0;
}

static void ModelTile(int left, int top, int bpp) {
    for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE; ++x) expected[top + y][left + x] = TilePixel(x, y, bpp);
}

/* A frame: a fill, the tile at four places moving with the frame, and the
 * system-memory copy where the mode is its own. */
static int DrawFrame(LPDIRECTDRAWSURFACE back, LPDIRECTDRAWSURFACE tile, LPDIRECTDRAWSURFACE kept, Mode mode,
                     int step, int frame) {
    DDBLTFX fx;
    HRESULT r;
    memset(&fx, 0, sizeof fx);
    fx.dwSize = sizeof fx;
    fx.dwFillColor = FillColour(step, frame, mode.bpp);
    if ((r = IDirectDrawSurface_Blt(back, NULL, NULL, NULL, DDBLT_COLORFILL | DDBLT_WAIT, &fx)) != DD_OK)
        return Failed("Blt (fill)", r);
    for (int y = 0; y < mode.height; ++y)
        for (int x = 0; x < mode.width; ++x) expected[y][x] = fx.dwFillColor;
    for (int n = 0; n < 4; ++n) {
        int left = (n * mode.width / 4 + frame * 5) % (mode.width - TILE), top = (n * 37 + frame * 3) % (mode.height - TILE);
        if ((r = IDirectDrawSurface_BltFast(back, left, top, tile, NULL, DDBLTFAST_WAIT)) != DD_OK)
            return Failed("BltFast (tile)", r);
        ModelTile(left, top, mode.bpp);
    }
    if (kept != NULL) {
        int left = mode.width - TILE - frame, top = mode.height - TILE;
        if ((r = IDirectDrawSurface_BltFast(back, left, top, kept, NULL, DDBLTFAST_WAIT)) != DD_OK)
            return Failed("BltFast (system memory)", r);
        ModelTile(left, top, mode.bpp);
    }
    return 0;
}

static int Compare(LPDIRECTDRAWSURFACE back, Mode mode, int step, int frame) {
    DDSURFACEDESC desc;
    HRESULT r;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if ((r = IDirectDrawSurface_Lock(back, NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL)) != DD_OK)
        return Failed("Lock", r);
    if ((int)desc.dwWidth != mode.width || (int)desc.dwHeight != mode.height ||
        (int)desc.ddpfPixelFormat.dwRGBBitCount != mode.bpp) {
        ++surprises;
        printf("mode %d: the back buffer is %lux%lux%lu\n", step, (unsigned long)desc.dwWidth,
               (unsigned long)desc.dwHeight, (unsigned long)desc.ddpfPixelFormat.dwRGBBitCount);
    } else {
        for (int y = 0; y < mode.height; ++y) {
            const BYTE *row = (const BYTE *)desc.lpSurface + y * desc.lPitch;
            for (int x = 0; x < mode.width; ++x) {
                DWORD drawn = ReadPixel(row, x, mode.bpp);
                if (drawn == expected[y][x]) continue;
                if (++differences <= SHOWN_DIFFERENCES)
                    printf("mode %d frame %d pixel (%d, %d): drawn 0x%lX, expected 0x%lX\n", step, frame, x, y,
                           (unsigned long)drawn, (unsigned long)expected[y][x]);
            }
        }
    }
    if ((r = IDirectDrawSurface_Unlock(back, desc.lpSurface)) != DD_OK) return Failed("Unlock", r);
    return 0;
}

/* After a mode change: every tile is lost; the one of this mode is restored
 * and painted again, the others answer that the mode is not theirs. */
static int LookAfterTiles(Mode mode, LPDIRECTDRAWSURFACE *current, int *restored, int *wrongMode) {
    int failed = 0;
    for (int i = 0; i < tileCount && !failed; ++i) {
        int own = SameMode(tiles[i].mode, mode);
        Expect("IsLost (tile)", IDirectDrawSurface_IsLost(tiles[i].surface), DDERR_SURFACELOST);
        HRESULT r = IDirectDrawSurface_Restore(tiles[i].surface);
        Expect("Restore (tile)", r, own ? DD_OK : DDERR_WRONGMODE);
        if (r == DD_OK) {
            Expect("IsLost (restored tile)", IDirectDrawSurface_IsLost(tiles[i].surface), DD_OK);
            failed = PaintTile(tiles[i].surface, mode.bpp);
            *current = tiles[i].surface;
            ++*restored;
        } else {
            Expect("IsLost (tile of another mode)", IDirectDrawSurface_IsLost(tiles[i].surface), DDERR_SURFACELOST);
            ++*wrongMode;
        }
    }
    return failed;
}

static int Run(HWND window) {
    LPDIRECTDRAW dd = NULL;
    LPDIRECTDRAWSURFACE front = NULL, back = NULL, kept = NULL;
    HRESULT r;
    int failed = 0;

    if ((r = DirectDrawCreate(NULL, &dd, NULL)) != DD_OK) return Failed("DirectDrawCreate", r);
    if ((r = IDirectDraw_SetCooperativeLevel(dd, window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)) != DD_OK)
        return Failed("SetCooperativeLevel", r);

    for (int step = 0; step < MODES && !failed; ++step) {
        Mode mode = kModes[step];
        LPDIRECTDRAWSURFACE tile = NULL;
        int restored = 0, wrongMode = 0;
        if ((r = IDirectDraw_SetDisplayMode(dd, mode.width, mode.height, mode.bpp)) != DD_OK) {
            failed = Failed("SetDisplayMode", r);
            break;
        }
        /* The chain of the mode before is lost and cannot come back in this one. */
        if (front != NULL) {
            Expect("IsLost (chain)", IDirectDrawSurface_IsLost(front), DDERR_SURFACELOST);
            Expect("Restore (chain)", IDirectDrawSurface_Restore(front), DDERR_WRONGMODE);
            IDirectDrawSurface_Release(back);
            IDirectDrawSurface_Release(front);
            front = back = NULL;
        }
        failed = LookAfterTiles(mode, &tile, &restored, &wrongMode);
        if (!failed) failed = MakeChain(dd, &front, &back);
        if (!failed && tile == NULL) {
            failed = MakeTile(dd, DDSCAPS_VIDEOMEMORY, &tile);
            if (!failed) failed = PaintTile(tile, mode.bpp);
            if (!failed) {
                tiles[tileCount].surface = tile;
                tiles[tileCount].mode = mode;
                ++tileCount;
            }
        }
        /* The first mode's tile, copied once into system memory. */
        if (!failed && step == 0) {
            failed = MakeTile(dd, DDSCAPS_SYSTEMMEMORY, &kept);
            if (!failed) failed = PaintTile(kept, mode.bpp);
        }
        for (int frame = 0; frame < FRAMES_A_MODE && !failed; ++frame) {
            LPDIRECTDRAWSURFACE own = SameMode(mode, kModes[0]) ? kept : NULL;
            failed = DrawFrame(back, tile, own, mode, step, frame);
            if (!failed) failed = Compare(back, mode, step, frame);
            if (!failed && (r = IDirectDrawSurface_Flip(front, NULL, DDFLIP_WAIT)) != DD_OK) failed = Failed("Flip", r);
        }
        if (!failed)
            printf("mode %dx%dx%d: tiles restored %d, of another mode %d, frames %d\n", mode.width, mode.height,
                   mode.bpp, restored, wrongMode, FRAMES_A_MODE);
    }

    if (kept != NULL) IDirectDrawSurface_Release(kept);
    for (int i = 0; i < tileCount; ++i) IDirectDrawSurface_Release(tiles[i].surface);
    if (back != NULL) IDirectDrawSurface_Release(back);
    if (front != NULL) IDirectDrawSurface_Release(front);
    IDirectDraw_RestoreDisplayMode(dd);
    IDirectDraw_Release(dd);
    if (failed) return failed;
    printf("modes %d, pixels differing %lu, unexpected answers %lu\n", MODES, differences, surprises);
    return differences == 0 && surprises == 0 ? 0 : 1;
}

int main(void) {
    WNDCLASSA type;
    memset(&type, 0, sizeof type);
    type.lpfnWndProc = DefWindowProcA;
    type.hInstance = GetModuleHandleA(NULL);
    type.lpszClassName = "ModeSwitch";
    if (!RegisterClassA(&type)) return 3;
    HWND window = CreateWindowExA(0, "ModeSwitch", "mode_switch", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, NULL, NULL,
                                  type.hInstance, NULL);
    if (window == NULL) return 3;
    int result = Run(window);
    DestroyWindow(window);
    return result;
}
