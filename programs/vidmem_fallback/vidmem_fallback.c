/* A program that wants more off-screen images than video memory holds, and
 * does what programs did: it makes surfaces in video memory until
 * CreateSurface answers DDERR_OUTOFVIDEOMEMORY, then makes the rest in system
 * memory (DDSCAPS_SYSTEMMEMORY), and one asking for neither, which DirectDraw
 * puts where there is room. It paints every image, draws frames from
 * both kinds (plain and colour-keyed copies onto the back buffer, a copy from
 * system into video memory), locks each frame and the copied image and
 * compares them with what it computed, and flips. Releasing one video
 * surface makes room for another. It prints what it found, the first
 * differences, and exits 1 when anything differed from what it expected, 2
 * when DirectDraw refused a call. */
#include <stdio.h>
#include <string.h>

#define INITGUID
#include "orvo_ddraw.h"

#define WIDTH 640
#define HEIGHT 480
#define IMAGE 64
#define MOST_VIDEO 2000   /* far past what 4 MiB of 64x64 images take */
#define SYSTEM_IMAGES 3   /* two asked for in system memory, one asking for neither */
#define FRAMES 3
#define KEY 0x0000        /* black is transparent in keyed copies */
#define SHOWN_DIFFERENCES 5

static WORD expected[HEIGHT][WIDTH];
static LPDIRECTDRAWSURFACE video[MOST_VIDEO];
static LPDIRECTDRAWSURFACE systemImages[SYSTEM_IMAGES];
static unsigned long differences, surprises;

static int Failed(const char *what, HRESULT result) {
    printf("%s failed: 0x%08lX\n", what, (unsigned long)result);
    return 2;
}

static void Expect(const char *what, HRESULT got, HRESULT wanted) {
    if (got == wanted) return;
    ++surprises;
    printf("%s: 0x%08lX, expected 0x%08lX\n", what, (unsigned long)got, (unsigned long)wanted);
}

/* Image n of video memory: a colour of its own, black border for keying. */
static WORD VideoPixel(int n, int x, int y) {
    int edge = x < 4 || y < 4 || x >= IMAGE - 4 || y >= IMAGE - 4;
    return edge ? KEY : (WORD)(0x1000 + n * 0x2F);
}

/* Image n of system memory: a checkerboard with holes of the key. */
static WORD SystemPixel(int n, int x, int y) {
    if (((x / 8) + (y / 8)) % 3 == 0) return KEY;
    return (WORD)((((x + n * 9) & 31) << 11) | (((y * 2) & 63) << 5) | ((x ^ y) & 31) | 0x0020);
}

static WORD Pixel(int systemMemory, int n, int x, int y) {
    return systemMemory ? SystemPixel(n, x, y) : VideoPixel(n, x, y);
}

static HRESULT MakeImage(LPDIRECTDRAW dd, DWORD memory, LPDIRECTDRAWSURFACE *surface) {
    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | memory;
    desc.dwWidth = IMAGE;
    desc.dwHeight = IMAGE;
    return IDirectDraw_CreateSurface(dd, &desc, surface, NULL);
}

static int Paint(LPDIRECTDRAWSURFACE surface, int systemMemory, int n) {
    DDSURFACEDESC desc;
    DDCOLORKEY key = {KEY, KEY};
    HRESULT r;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if ((r = IDirectDrawSurface_Lock(surface, NULL, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, NULL)) != DD_OK)
        return Failed("Lock (image)", r);
    for (int y = 0; y < IMAGE; ++y) {
        WORD *row = (WORD *)((BYTE *)desc.lpSurface + y * desc.lPitch);
        for (int x = 0; x < IMAGE; ++x) row[x] = Pixel(systemMemory, n, x, y);
    }
    if ((r = IDirectDrawSurface_Unlock(surface, desc.lpSurface)) != DD_OK) return Failed("Unlock (image)", r);
    if ((r = IDirectDrawSurface_SetColorKey(surface, DDCKEY_SRCBLT, &key)) != DD_OK) return Failed("SetColorKey", r);
    return 0;
}

/* Where a surface's memory is, by its caps. */
static int InSystemMemory(LPDIRECTDRAWSURFACE surface) {
    DDSCAPS caps;
    caps.dwCaps = 0;
    if (IDirectDrawSurface_GetCaps(surface, &caps) != DD_OK) return -1;
    return (caps.dwCaps & DDSCAPS_SYSTEMMEMORY) != 0;
}

static void ModelImage(int left, int top, int systemMemory, int n, int keyed) {
    for (int y = 0; y < IMAGE; ++y)
        for (int x = 0; x < IMAGE; ++x) {
            WORD p = Pixel(systemMemory, n, x, y);
            if (!keyed || p != KEY) expected[top + y][left + x] = p;
        }
}

/* Compares a locked surface's top-left IMAGE x IMAGE or whole frame with a model. */
static int Compare(LPDIRECTDRAWSURFACE surface, const char *what, int frame, int width, int height,
                   WORD (*model)(int x, int y)) {
    DDSURFACEDESC desc;
    HRESULT r;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if ((r = IDirectDrawSurface_Lock(surface, NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL)) != DD_OK)
        return Failed("Lock", r);
    for (int y = 0; y < height; ++y) {
        const WORD *row = (const WORD *)((const BYTE *)desc.lpSurface + y * desc.lPitch);
        for (int x = 0; x < width; ++x) {
            WORD want = model(x, y);
            if (row[x] == want) continue;
            if (++differences <= SHOWN_DIFFERENCES)
                printf("%s frame %d pixel (%d, %d): drawn 0x%04X, expected 0x%04X\n", what, frame, x, y, row[x], want);
        }
    }
    if ((r = IDirectDrawSurface_Unlock(surface, desc.lpSurface)) != DD_OK) return Failed("Unlock", r);
    return 0;
}

static WORD FrameModel(int x, int y) { return expected[y][x]; }
static WORD CopiedModel(int x, int y) { return SystemPixel(0, x, y); }

/* A frame: a fill; a plain copy from the first, middle and last video image
 * and from each system image; keyed copies of both kinds over them. */
static int DrawFrame(LPDIRECTDRAWSURFACE back, int videoCount, int frame) {
    DDBLTFX fx;
    HRESULT r;
    const int picks[3] = {0, videoCount / 2, videoCount - 1};
    memset(&fx, 0, sizeof fx);
    fx.dwSize = sizeof fx;
    fx.dwFillColor = (DWORD)(0x18E3 + frame * 0x0841);
    if ((r = IDirectDrawSurface_Blt(back, NULL, NULL, NULL, DDBLT_COLORFILL | DDBLT_WAIT, &fx)) != DD_OK)
        return Failed("Blt (fill)", r);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) expected[y][x] = (WORD)fx.dwFillColor;
    for (int i = 0; i < 3; ++i) {
        int left = 20 + i * 100 + frame * 6, top = 40;
        if ((r = IDirectDrawSurface_BltFast(back, left, top, video[picks[i]], NULL, DDBLTFAST_WAIT)) != DD_OK)
            return Failed("BltFast (video)", r);
        ModelImage(left, top, 0, picks[i], 0);
    }
    for (int i = 0; i < SYSTEM_IMAGES; ++i) {
        int left = 20 + i * 100 + frame * 6, top = 200;
        if ((r = IDirectDrawSurface_BltFast(back, left, top, systemImages[i], NULL, DDBLTFAST_WAIT)) != DD_OK)
            return Failed("BltFast (system)", r);
        ModelImage(left, top, 1, i, 0);
    }
    for (int i = 0; i < SYSTEM_IMAGES; ++i) {
        RECT to;
        to.left = 50 + i * 100 + frame * 6;
        to.top = 70;
        to.right = to.left + IMAGE;
        to.bottom = to.top + IMAGE;
        if ((r = IDirectDrawSurface_Blt(back, &to, systemImages[i], NULL, DDBLT_KEYSRC | DDBLT_WAIT, NULL)) != DD_OK)
            return Failed("Blt (keyed, system)", r);
        ModelImage(to.left, to.top, 1, i, 1);
        if ((r = IDirectDrawSurface_BltFast(back, to.left, 230, video[picks[i]], NULL,
                                            DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT)) != DD_OK)
            return Failed("BltFast (keyed, video)", r);
        ModelImage(to.left, 230, 0, picks[i], 1);
    }
    return 0;
}

static int Run(HWND window) {
    LPDIRECTDRAW dd = NULL;
    LPDIRECTDRAW2 dd2 = NULL;
    LPDIRECTDRAWSURFACE front = NULL, back = NULL, again = NULL;
    DDSURFACEDESC desc;
    DDSCAPS caps;
    HRESULT r;
    DWORD total = 0, freeBefore = 0, freeAfter = 0;
    int videoCount = 0, systemMade = 0, failed = 0;

    if ((r = DirectDrawCreate(NULL, &dd, NULL)) != DD_OK) return Failed("DirectDrawCreate", r);
    if ((r = IDirectDraw_QueryInterface(dd, &IID_IDirectDraw2, (LPVOID *)&dd2)) != DD_OK)
        return Failed("QueryInterface (IDirectDraw2)", r);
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

    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    if ((r = IDirectDraw2_GetAvailableVidMem(dd2, &caps, &total, &freeBefore)) != DD_OK)
        return Failed("GetAvailableVidMem", r);

    /* Video memory until there is none. */
    while (videoCount < MOST_VIDEO) {
        r = MakeImage(dd, DDSCAPS_VIDEOMEMORY, &video[videoCount]);
        if (r == DDERR_OUTOFVIDEOMEMORY) break;
        if (r != DD_OK) return Failed("CreateSurface (video)", r);
        ++videoCount;
    }
    if (videoCount == 0 || videoCount == MOST_VIDEO) {
        printf("video surfaces made: %d\n", videoCount);
        return 1;
    }
    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    if ((r = IDirectDraw2_GetAvailableVidMem(dd2, &caps, &total, &freeAfter)) != DD_OK)
        return Failed("GetAvailableVidMem", r);
    if (freeAfter >= IMAGE * IMAGE * 2) {
        ++surprises;
        printf("out of video memory with %lu bytes free\n", (unsigned long)freeAfter);
    }

    /* The rest in system memory: asked for there, and once without saying. */
    for (int i = 0; i < SYSTEM_IMAGES; ++i) {
        r = MakeImage(dd, i + 1 < SYSTEM_IMAGES ? DDSCAPS_SYSTEMMEMORY : 0, &systemImages[i]);
        if (r != DD_OK) return Failed("CreateSurface (system)", r);
        ++systemMade;
        if (InSystemMemory(systemImages[i]) != 1) {
            ++surprises;
            printf("system image %d is not in system memory\n", i);
        }
    }
    if (InSystemMemory(video[0]) != 0) {
        ++surprises;
        printf("video image 0 is not in video memory\n");
    }

    for (int n = 0; n < videoCount && !failed; ++n) failed = Paint(video[n], 0, n);
    for (int n = 0; n < SYSTEM_IMAGES && !failed; ++n) failed = Paint(systemImages[n], 1, n);

    for (int frame = 0; frame < FRAMES && !failed; ++frame) {
        failed = DrawFrame(back, videoCount, frame);
        if (!failed) failed = Compare(back, "back buffer", frame, WIDTH, HEIGHT, FrameModel);
        if (!failed && (r = IDirectDrawSurface_Flip(front, NULL, DDFLIP_WAIT)) != DD_OK) failed = Failed("Flip", r);
    }

    /* From system memory into video memory, and read back. */
    if (!failed) {
        if ((r = IDirectDrawSurface_BltFast(video[videoCount - 1], 0, 0, systemImages[0], NULL, DDBLTFAST_WAIT)) != DD_OK)
            failed = Failed("BltFast (system to video)", r);
        else
            failed = Compare(video[videoCount - 1], "video image", 0, IMAGE, IMAGE, CopiedModel);
    }

    /* A video surface given back leaves room for one more, and no more. */
    if (!failed) {
        --videoCount;
        IDirectDrawSurface_Release(video[videoCount]);
        Expect("CreateSurface (video, after a release)", MakeImage(dd, DDSCAPS_VIDEOMEMORY, &again), DD_OK);
        Expect("CreateSurface (video, full again)", MakeImage(dd, DDSCAPS_VIDEOMEMORY, &video[videoCount]),
               DDERR_OUTOFVIDEOMEMORY);
    }

    if (!failed)
        printf("video memory %lu bytes, %lu free; video surfaces %d until DDERR_OUTOFVIDEOMEMORY, %lu bytes left; "
               "system surfaces %d\n",
               (unsigned long)total, (unsigned long)freeBefore, videoCount + 1, (unsigned long)freeAfter, systemMade);

    if (again != NULL) IDirectDrawSurface_Release(again);
    for (int n = 0; n < videoCount; ++n) IDirectDrawSurface_Release(video[n]);
    for (int n = 0; n < systemMade; ++n) IDirectDrawSurface_Release(systemImages[n]);
    IDirectDrawSurface_Release(back);
    IDirectDrawSurface_Release(front);
    IDirectDraw_RestoreDisplayMode(dd);
    IDirectDraw2_Release(dd2);
    IDirectDraw_Release(dd);
    if (failed) return failed;
    printf("frames %d, pixels differing %lu, unexpected answers %lu\n", FRAMES, differences, surprises);
    return differences == 0 && surprises == 0 ? 0 : 1;
}

int main(void) {
    WNDCLASSA type;
    memset(&type, 0, sizeof type);
    type.lpfnWndProc = DefWindowProcA;
    type.hInstance = GetModuleHandleA(NULL);
    type.lpszClassName = "VidmemFallback";
    if (!RegisterClassA(&type)) return 3;
    HWND window = CreateWindowExA(0, "VidmemFallback", "vidmem_fallback", WS_POPUP | WS_VISIBLE, 0, 0, WIDTH, HEIGHT,
                                  NULL, NULL, type.hInstance, NULL);
    if (window == NULL) return 3;
    int result = Run(window);
    DestroyWindow(window);
    return result;
}
