/* What a process finds through FS and KERNEL32 at start-up: its thread
   block, TLS callbacks at start and exit, the last-error value, functions
   found by name at run time, virtual memory and the debugger's output. */
#include <stdio.h>
#include <windows.h>

static void NTAPI OnTls(PVOID module, DWORD reason, PVOID reserved) {
    (void)reserved;
    printf("tls callback: reason %lu, module %s\n", (unsigned long)reason,
           module == GetModuleHandleA(NULL) ? "the program" : "other");
}
/* Placing the pointer in .CRT$XLB puts it in the array the CRT's TLS directory points at, so the
   loader calls OnTls with reason 1 at process start and 0 at exit. */
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK tlsCallback = OnTls;

typedef DWORD(WINAPI* TickFunction)(void);

int main(void) {
    NT_TIB* tib;
    /* FS:0x18 holds the block's own linear address (NT_TIB.Self), which gives an ordinary pointer
       to the rest of the block. */
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
    int local = 0;
    printf("self %s\n", tib->Self == tib ? "matches" : "differs");
    printf("exception list ends %s\n", tib->ExceptionList == (void*)-1 ? "-1" : "elsewhere");
    printf("stack %s, %lu KiB or more\n",
           (char*)&local < (char*)tib->StackBase && (char*)&local >= (char*)tib->StackLimit ? "holds a local" : "wrong",
           (unsigned long)(((char*)tib->StackBase - (char*)tib->StackLimit) / 1024 >= 1024 ? 1024 : 0));
    SetLastError(1234);
    /* Offset 0x34 of the 32-bit thread block is where the last-error value is kept, so both
       numbers should read 1234. */
    printf("last error %lu, in the block %lu\n", (unsigned long)GetLastError(), *(DWORD*)((char*)tib + 0x34));

    HMODULE kernel = LoadLibraryA("kernel32.dll");
    TickFunction tick = (TickFunction)(void*)GetProcAddress(kernel, "GetTickCount");
    DWORD before = tick();
    Sleep(250);
    printf("slept %lu ms\n", (unsigned long)(tick() - before - 1));
    printf("missing function: %s\n", GetProcAddress(kernel, "NoSuchFunction") == NULL ? "null" : "found");
    /* GetVersion sets its top bit only on the Windows 95 line. */
    printf("version: %s\n", (GetVersion() & 0x80000000) ? "Windows 95" : "NT");

    char* pages = VirtualAlloc(NULL, 3 * 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    /* Writing the last byte of the third page checks that the whole 12 KiB region is committed and
       writable. */
    pages[3 * 4096 - 1] = 7;
    printf("virtual memory: %d, page aligned %s\n", pages[3 * 4096 - 1], ((UINT_PTR)pages & 4095) == 0 ? "yes" : "no");
    VirtualFree(pages, 0, MEM_RELEASE);

    DWORD slot = TlsAlloc();
    TlsSetValue(slot, (void*)0x1234);
    printf("tls slot value 0x%lx\n", (unsigned long)(UINT_PTR)TlsGetValue(slot));
    OutputDebugStringA("hello, debugger");
    return 0;
}
