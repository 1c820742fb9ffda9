/* A full-screen DirectDraw program: a flipping chain at 320x240, 16 bits per
 * pixel; every frame fills the back buffer, draws colour-keyed sprites on it
 * with BltFast and Blt, stretches the sprite three times over without a key,
 * then locks the back buffer and compares what was drawn with the same frame
 * computed here in software, and flips. It prints the differences it finds
 * (the first few by pixel) and exits 1 when there were any, 2 when DirectDraw
 * refused something, 0 otherwise.
 * `sprite_flip [FRAMES [EVERY]]` draws FRAMES frames (default 8) and checks
 * every EVERY-th and the last (default every one): a long run for timing
 * checks a few. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvo_ddraw.h"

#define WIDTH 320
#define HEIGHT 240
#define SPRITE 16
#define STRETCH 3
#define FRAMES 8
#define MOST_FRAMES 1000000
#define PERIOD 30  /* frames before the animation starts over */
#define KEY 0xF81F  /* magenta in 5-6-5: the sprites' transparent colour */
#define SHOWN_DIFFERENCES 5

static WORD expected[HEIGHT][WIDTH];
static WORD sprite[SPRITE][SPRITE];

static int Failed(const char *what, HRESULT result) {
    printf("%s failed: 0x%08lX\n", what, (unsigned long)result);
    return 2;
}

/* The sprite: a ring in colours that change along it, transparent inside and out. */
static void MakeSprite(void) {
    for (int y = 0; y < SPRITE; ++y)
        for (int x = 0; x < SPRITE; ++x) {
            int dx = 2 * x - (SPRITE - 1), dy = 2 * y - (SPRITE - 1), r = dx * dx + dy * dy;
            int ring = r >= 8 * 8 && r <= 15 * 15;
            sprite[y][x] = ring ? (WORD)(((x * 2) << 11) | ((y * 4) << 5) | (31 - x)) : KEY;
        }
}

static void ModelFill(WORD colour) {
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) expected[y][x] = colour;
}

static void ModelSprite(int left, int top, int keyed, int scale) {
    for (int y = 0; y < SPRITE * scale; ++y)
        for (int x = 0; x < SPRITE * scale; ++x) {
            WORD s = sprite[y / scale][x / scale];
            if (!keyed || s != KEY) expected[top + y][left + x] = s;
        }
}

/* Where sprite n is in frame f: along a diagonal, moving two pixels a frame. */
static int SpriteX(int n, int f) { return 10 + n * 40 + (f % PERIOD) * 2; }
static int SpriteY(int n, int f) { return 20 + n * 24 + f % PERIOD; }

/* Draws frame `frame` into the back buffer; with `model` set, also into the
 * software picture. */
static int DrawFrame(LPDIRECTDRAWSURFACE back, LPDIRECTDRAWSURFACE image, int frame, int model) {
    HRESULT r;
    DDBLTFX fx;
    RECT area, from = {0, 0, SPRITE, SPRITE};
    memset(&fx, 0, sizeof fx);
    fx.dwSize = sizeof fx;
    fx.dwFillColor = (DWORD)(0x0841 * (frame % PERIOD + 1));
    if ((r = IDirectDrawSurface_Blt(back, NULL, NULL, NULL, DDBLT_COLORFILL | DDBLT_WAIT, &fx)) != DD_OK)
        return Failed("Blt (fill)", r);
    if (model) ModelFill((WORD)fx.dwFillColor);
    for (int n = 0; n < 4; ++n) {
        if ((r = IDirectDrawSurface_BltFast(back, SpriteX(n, frame), SpriteY(n, frame), image, NULL,
                                            DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT)) != DD_OK)
            return Failed("BltFast", r);
        if (model) ModelSprite(SpriteX(n, frame), SpriteY(n, frame), 1, 1);
    }
    area.left = 200 - frame % PERIOD;
    area.top = 150;
    area.right = area.left + SPRITE;
    area.bottom = area.top + SPRITE;
    if ((r = IDirectDrawSurface_Blt(back, &area, image, NULL, DDBLT_KEYSRC | DDBLT_WAIT, NULL)) != DD_OK)
        return Failed("Blt (keyed)", r);
    if (model) ModelSprite(area.left, area.top, 1, 1);
    area.left = 250;
    area.top = 20 + (frame % PERIOD) * 4;
    area.right = area.left + SPRITE * STRETCH;
    area.bottom = area.top + SPRITE * STRETCH;
    if ((r = IDirectDrawSurface_Blt(back, &area, image, &from, DDBLT_WAIT, NULL)) != DD_OK)
        return Failed("Blt (stretched)", r);
    if (model) ModelSprite(area.left, area.top, 0, STRETCH);
    return 0;
}

/* Locks what was drawn and counts the pixels that differ from the model. */
static int Compare(LPDIRECTDRAWSURFACE back, int frame, unsigned long *differences) {
    DDSURFACEDESC desc;
    HRESULT r;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if ((r = IDirectDrawSurface_Lock(back, NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL)) != DD_OK)
        return Failed("Lock", r);
    for (int y = 0; y < HEIGHT; ++y) {
        const WORD *row = (const WORD *)((const BYTE *)desc.lpSurface + y * desc.lPitch);
        for (int x = 0; x < WIDTH; ++x) {
            if (row[x] == expected[y][x]) continue;
            if (++*differences <= SHOWN_DIFFERENCES)
                printf("frame %d pixel (%d, %d): drawn 0x%04X, expected 0x%04X\n", frame, x, y, row[x],
                       expected[y][x]);
        }
    }
    if ((r = IDirectDrawSurface_Unlock(back, desc.lpSurface)) != DD_OK) return Failed("Unlock", r);
    return 0;
}

static int Run(HWND window, int frames, int every) {
    LPDIRECTDRAW dd = NULL;
    LPDIRECTDRAWSURFACE front = NULL, back = NULL, image = NULL;
    DDSURFACEDESC desc;
    DDSCAPS caps;
    DDCOLORKEY key = {KEY, KEY};
    HRESULT r;
    unsigned long differences = 0;
    int failed = 0, checked = 0;

    if ((r = DirectDrawCreate(NULL, &dd, NULL)) != DD_OK) return Failed("DirectDrawCreate", r);
    if ((r = IDirectDraw_SetCooperativeLevel(dd, window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)) != DD_OK)
        return Failed("SetCooperativeLevel", r);
    if ((r = IDirectDraw_SetDisplayMode(dd, WIDTH, HEIGHT, 16)) != DD_OK) return Failed("SetDisplayMode", r);

    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
    if ((r = IDirectDraw_CreateSurface(dd, &desc, &front, NULL)) != DD_OK) return Failed("CreateSurface (chain)", r);
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    if ((r = IDirectDrawSurface_GetAttachedSurface(front, &caps, &back)) != DD_OK)
        return Failed("GetAttachedSurface", r);

    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    desc.dwWidth = SPRITE;
    desc.dwHeight = SPRITE;
    if ((r = IDirectDraw_CreateSurface(dd, &desc, &image, NULL)) != DD_OK) return Failed("CreateSurface (sprite)", r);
    MakeSprite();
    if ((r = IDirectDrawSurface_Lock(image, NULL, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, NULL)) != DD_OK)
        return Failed("Lock (sprite)", r);
    for (int y = 0; y < SPRITE; ++y) memcpy((BYTE *)desc.lpSurface + y * desc.lPitch, sprite[y], sizeof sprite[y]);
    if ((r = IDirectDrawSurface_Unlock(image, desc.lpSurface)) != DD_OK) return Failed("Unlock (sprite)", r);
    if ((r = IDirectDrawSurface_SetColorKey(image, DDCKEY_SRCBLT, &key)) != DD_OK) return Failed("SetColorKey", r);

    for (int frame = 0; frame < frames && !failed; ++frame) {
        int check = frame % every == 0 || frame == frames - 1;
        failed = DrawFrame(back, image, frame, check);
        if (!failed && check) {
            failed = Compare(back, frame, &differences);
            ++checked;
        }
        if (!failed && (r = IDirectDrawSurface_Flip(front, NULL, DDFLIP_WAIT)) != DD_OK) failed = Failed("Flip", r);
    }

    IDirectDrawSurface_Release(image);
    IDirectDrawSurface_Release(back);
    IDirectDrawSurface_Release(front);
    IDirectDraw_RestoreDisplayMode(dd);
    IDirectDraw_Release(dd);
    if (failed) return failed;
    if (checked == frames)
        printf("frames %d, pixels differing %lu\n", frames, differences);
    else
        printf("frames %d, checked %d, pixels differing %lu\n", frames, checked, differences);
    return differences == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    int frames = argc > 1 ? atoi(argv[1]) : FRAMES, every = argc > 2 ? atoi(argv[2]) : 1;
    if (argc > 3 || frames < 1 || frames > MOST_FRAMES || every < 1) {
        printf("usage: sprite_flip [FRAMES [EVERY]], FRAMES from 1 to %d, EVERY at least 1\n", MOST_FRAMES);
        return 3;
    }
    WNDCLASSA type;
    memset(&type, 0, sizeof type);
    type.lpfnWndProc = DefWindowProcA;
    type.hInstance = GetModuleHandleA(NULL);
    type.lpszClassName = "SpriteFlip";
    if (!RegisterClassA(&type)) return 3;
    HWND window = CreateWindowExA(0, "SpriteFlip", "sprite_flip", WS_POPUP | WS_VISIBLE, 0, 0, WIDTH, HEIGHT, NULL,
                                  NULL, type.hInstance, NULL);
    if (window == NULL) return 3;
    int result = Run(window, frames, every);
    DestroyWindow(window);
    return result;
}
