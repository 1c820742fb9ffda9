// Compiles orvo_ddraw.h as a C++ program does: the records and slots as in C, and
// the argument bytes of every method against the layout.
#include "orvo_ddraw.h"

HRESULT DdrawHeaderCheckCpp(LPDIRECTDRAW dd) {
    LPDIRECTDRAW2 dd2 = nullptr;
    HRESULT result = IDirectDraw_QueryInterface(dd, IID_IDirectDraw2, reinterpret_cast<LPVOID*>(&dd2));
    if (result == DD_OK) {
        result = IDirectDraw2_SetDisplayMode(dd2, 640, 480, 16, 0, 0);
        IDirectDraw2_Release(dd2);
    }
    return result;
}
