/* A palette cycler, the 8-bit effect of its day: a full-screen flipping chain
 * at 320x240 with 256 colours, drawn as 64 vertical bands of the palette's
 * entries 1 to 64 and a bar of a fixed colour that moves. Each frame draws
 * the picture into the back buffer, locks it and compares the indices drawn
 * with its own picture of them, and flips; then, in the vertical blank that
 * shows the new frame, it turns the 64 entries one step round (SetEntries),
 * reads the whole palette back (GetEntries) and compares it with the one it
 * computed. It prints the first differences and exits 1 when there were
 * any, 2 when DirectDraw refused a call, 0 otherwise.
 * `palette_cycle [FRAMES]` draws FRAMES frames (default 12; 64 turn the
 * cycle once round). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvo_ddraw.h"

#define WIDTH 320
#define HEIGHT 240
#define FRAMES 12
#define MOST_FRAMES 100000
#define CYCLED 64           /* entries 1 to 64 turn round */
#define BAND (WIDTH / CYCLED)
#define BAR_COLOUR 200      /* an entry that stays put */
#define BAR_WIDTH 24
#define SHOWN_DIFFERENCES 5

static BYTE expected[HEIGHT][WIDTH];
static PALETTEENTRY palette[256];

static int Failed(const char *what, HRESULT result) {
    printf("%s failed: 0x%08lX\n", what, (unsigned long)result);
    return 2;
}

/* The colour that entry 1 + i has when the cycle has turned `turn` steps:
 * a ramp from red through green to blue and back. */
static PALETTEENTRY Cycled(int i, int turn) {
    PALETTEENTRY e;
    int k = (i + turn) % CYCLED, up = k < CYCLED / 2 ? k : CYCLED - 1 - k;
    e.peRed = (BYTE)(255 - up * 8);
    e.peGreen = (BYTE)(up * 8);
    e.peBlue = (BYTE)(k * 4);
    e.peFlags = 0;
    return e;
}

/* The palette at a turn: black, the cycled ramp, then a grey scale. */
static void ModelPalette(int turn) {
    for (int i = 0; i < 256; ++i) {
        BYTE grey = (BYTE)i;
        palette[i].peRed = palette[i].peGreen = palette[i].peBlue = grey;
        palette[i].peFlags = 0;
    }
    palette[0].peRed = palette[0].peGreen = palette[0].peBlue = 0;
    for (int i = 0; i < CYCLED; ++i) palette[1 + i] = Cycled(i, turn);
}

static int BarLeft(int frame) { return (frame * 23) % (WIDTH - BAR_WIDTH); }

static void ModelRectangle(int left, int top, int right, int bottom, BYTE index) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) expected[y][x] = index;
}

static int Fill(LPDIRECTDRAWSURFACE surface, int left, int top, int right, int bottom, BYTE index) {
    DDBLTFX fx;
    RECT area;
    HRESULT r;
    memset(&fx, 0, sizeof fx);
    fx.dwSize = sizeof fx;
    fx.dwFillColor = index;
    area.left = left;
    area.top = top;
    area.right = right;
    area.bottom = bottom;
    if ((r = IDirectDrawSurface_Blt(surface, &area, NULL, NULL, DDBLT_COLORFILL | DDBLT_WAIT, &fx)) != DD_OK)
        return Failed("Blt (fill)", r);
    ModelRectangle(left, top, right, bottom, index);
    return 0;
}

/* The bands, a black strip along the top and bottom, and the bar. */
static int DrawFrame(LPDIRECTDRAWSURFACE back, int frame) {
    int failed = 0;
    for (int band = 0; band < CYCLED && !failed; ++band)
        failed = Fill(back, band * BAND, 0, (band + 1) * BAND, HEIGHT, (BYTE)(1 + band));
    if (!failed) failed = Fill(back, 0, 0, WIDTH, 8, 0);
    if (!failed) failed = Fill(back, 0, HEIGHT - 8, WIDTH, HEIGHT, 0);
    if (!failed) failed = Fill(back, BarLeft(frame), 100, BarLeft(frame) + BAR_WIDTH, 140, BAR_COLOUR);
    return failed;
}

/* Reads the whole palette back and counts the entries that differ from the model. */
static int ComparePalette(LPDIRECTDRAWPALETTE p, int frame, unsigned long *differences) {
    PALETTEENTRY read[256];
    HRESULT r;
    if ((r = IDirectDrawPalette_GetEntries(p, 0, 0, 256, read)) != DD_OK) return Failed("GetEntries", r);
    for (int i = 0; i < 256; ++i) {
        if (memcmp(&read[i], &palette[i], sizeof read[i]) == 0) continue;
        if (++*differences <= SHOWN_DIFFERENCES)
            printf("frame %d entry %d: read %u,%u,%u, expected %u,%u,%u\n", frame, i, read[i].peRed,
                   read[i].peGreen, read[i].peBlue, palette[i].peRed, palette[i].peGreen, palette[i].peBlue);
    }
    return 0;
}

/* Locks what was drawn and counts the pixels that differ from the model. */
static int ComparePixels(LPDIRECTDRAWSURFACE back, int frame, unsigned long *differences) {
    DDSURFACEDESC desc;
    HRESULT r;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if ((r = IDirectDrawSurface_Lock(back, NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL)) != DD_OK)
        return Failed("Lock", r);
    for (int y = 0; y < HEIGHT; ++y) {
        const BYTE *row = (const BYTE *)desc.lpSurface + y * desc.lPitch;
        for (int x = 0; x < WIDTH; ++x) {
            if (row[x] == expected[y][x]) continue;
            if (++*differences <= SHOWN_DIFFERENCES)
                printf("frame %d pixel (%d, %d): drawn %u, expected %u\n", frame, x, y, row[x], expected[y][x]);
        }
    }
    if ((r = IDirectDrawSurface_Unlock(back, desc.lpSurface)) != DD_OK) return Failed("Unlock", r);
    return 0;
}

static int Run(HWND window, int frames) {
    LPDIRECTDRAW dd = NULL;
    LPDIRECTDRAWSURFACE front = NULL, back = NULL;
    LPDIRECTDRAWPALETTE cycle = NULL, held = NULL;
    DDSURFACEDESC desc;
    DDSCAPS caps;
    HRESULT r;
    unsigned long entriesDiffering = 0, pixelsDiffering = 0;
    int failed = 0;

    if ((r = DirectDrawCreate(NULL, &dd, NULL)) != DD_OK) return Failed("DirectDrawCreate", r);
    if ((r = IDirectDraw_SetCooperativeLevel(dd, window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)) != DD_OK)
        return Failed("SetCooperativeLevel", r);
    if ((r = IDirectDraw_SetDisplayMode(dd, WIDTH, HEIGHT, 8)) != DD_OK) return Failed("SetDisplayMode", r);

    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
    if ((r = IDirectDraw_CreateSurface(dd, &desc, &front, NULL)) != DD_OK) return Failed("CreateSurface (chain)", r);
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    if ((r = IDirectDrawSurface_GetAttachedSurface(front, &caps, &back)) != DD_OK)
        return Failed("GetAttachedSurface", r);

    ModelPalette(0);
    if ((r = IDirectDraw_CreatePalette(dd, DDPCAPS_8BIT | DDPCAPS_ALLOW256, palette, &cycle, NULL)) != DD_OK)
        return Failed("CreatePalette", r);
    if ((r = IDirectDrawSurface_SetPalette(front, cycle)) != DD_OK) return Failed("SetPalette", r);
    /* The chain's front holds the palette it was given. */
    if ((r = IDirectDrawSurface_GetPalette(front, &held)) != DD_OK) return Failed("GetPalette", r);
    if (held != cycle) {
        printf("GetPalette gave another palette\n");
        failed = 1;
    }
    IDirectDrawPalette_Release(held);

    for (int frame = 0; frame < frames && !failed; ++frame) {
        failed = DrawFrame(back, frame);
        if (!failed) failed = ComparePixels(back, frame, &pixelsDiffering);
        if (!failed && (r = IDirectDrawSurface_Flip(front, NULL, DDFLIP_WAIT)) != DD_OK) failed = Failed("Flip", r);
        /* The flip is taken at the end of the next blank: the colours change with it. */
        if (!failed && (r = IDirectDraw_WaitForVerticalBlank(dd, DDWAITVB_BLOCKBEGIN, NULL)) != DD_OK)
            failed = Failed("WaitForVerticalBlank", r);
        if (failed) break;
        ModelPalette(frame + 1);
        if ((r = IDirectDrawPalette_SetEntries(cycle, 0, 1, CYCLED, &palette[1])) != DD_OK) {
            failed = Failed("SetEntries", r);
            break;
        }
        failed = ComparePalette(cycle, frame, &entriesDiffering);
    }

    IDirectDrawSurface_Release(back);
    IDirectDrawSurface_Release(front);
    IDirectDrawPalette_Release(cycle);
    IDirectDraw_RestoreDisplayMode(dd);
    IDirectDraw_Release(dd);
    if (failed) return failed;
    printf("frames %d, entries differing %lu, pixels differing %lu\n", frames, entriesDiffering, pixelsDiffering);
    return entriesDiffering == 0 && pixelsDiffering == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    int frames = argc > 1 ? atoi(argv[1]) : FRAMES;
    if (argc > 2 || frames < 1 || frames > MOST_FRAMES) {
        printf("usage: palette_cycle [FRAMES], FRAMES from 1 to %d\n", MOST_FRAMES);
        return 3;
    }
    WNDCLASSA type;
    memset(&type, 0, sizeof type);
    type.lpfnWndProc = DefWindowProcA;
    type.hInstance = GetModuleHandleA(NULL);
    type.lpszClassName = "PaletteCycle";
    if (!RegisterClassA(&type)) return 3;
    HWND window = CreateWindowExA(0, "PaletteCycle", "palette_cycle", WS_POPUP | WS_VISIBLE, 0, 0, WIDTH, HEIGHT,
                                  NULL, NULL, type.hInstance, NULL);
    if (window == NULL) return 3;
    int result = Run(window, frames);
    DestroyWindow(window);
    return result;
}
