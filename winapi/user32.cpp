// USER32.dll for a single-threaded program: window classes and windows, the
// message queue, timers, the keyboard from the run's key file, cursors, the
// display's metrics and message boxes (printed, answered OK).
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>

#include "winapi/process.h"
#include "winapi/window_manager.h"

namespace orvo::winapi {
namespace {

// Records as the program lays them out.
struct MessageRecord {
    // Laid out as the guest's MSG record, with time at byte 16 and the point after it; Store
    // always writes the point as 0, 0.
    uint32_t window, message, wParam, lParam, time;
    int32_t x, y;
};
// The asserts pin the guest layouts: if a field's size or padding changed, Read and Write would
// move these records' bytes to the wrong offsets.
static_assert(sizeof(MessageRecord) == 28 && offsetof(MessageRecord, time) == 16);
// The ten fields of a class record as RegisterClassA reads them; RegisterClassExA reads the same
// fields 4 bytes into its larger record, after the size.
struct ClassRecord {
    uint32_t style, procedure;
    int32_t classExtra, windowExtra;
    uint32_t instance, icon, cursor, background, menuName, className;
};
static_assert(sizeof(ClassRecord) == 40 && offsetof(ClassRecord, className) == 36);
// Passed as lParam of WM_NCCREATE and WM_CREATE: cy comes before cx and y before x, the reverse of
// CreateWindowExA's argument order.
struct CreateRecord {
    uint32_t createParams, instance, menu, parent;
    int32_t cy, cx, y, x;
    uint32_t style, name, className, exStyle;
};
static_assert(sizeof(CreateRecord) == 48 && offsetof(CreateRecord, style) == 32);
struct RectRecord {
    int32_t left, top, right, bottom;
};
static_assert(sizeof(RectRecord) == 16);

constexpr uint32_t kWmCreate = 0x0001;
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmSize = 0x0005;
constexpr uint32_t kWmActivate = 0x0006;
constexpr uint32_t kWmSetFocus = 0x0007;
constexpr uint32_t kWmPaint = 0x000F;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmEraseBackground = 0x0014;
constexpr uint32_t kWmShowWindow = 0x0018;
constexpr uint32_t kWmSetCursor = 0x0020;
constexpr uint32_t kWmNcCreate = 0x0081;
constexpr uint32_t kWmNcDestroy = 0x0082;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmChar = 0x0102;
constexpr uint32_t kWmTimer = 0x0113;
constexpr uint32_t kPmRemove = 0x0001;
// CreateWindowExA keeps this bit out of the stored style and tracks it in Window::visible instead;
// GetWindowLongA adds it back.
constexpr uint32_t kWsVisible = 0x10000000;
constexpr uint32_t kWsChild = 0x40000000;
constexpr int32_t kCwUseDefault = static_cast<int32_t>(0x80000000);
constexpr int32_t kGwlWndProc = -4;
constexpr int32_t kGwlStyle = -16;
constexpr int32_t kGwlExStyle = -20;
constexpr int32_t kGwlUserData = -21;
constexpr uint32_t kIdOk = 1;
constexpr uint64_t kTicksPerMillisecond = Process::kTicksPerSecond / 1000;
// Shorter periods, 0 included, are raised to this, so a timer's period in ticks is never 0, which
// Next divides by.
constexpr uint32_t kMinimumTimerMs = 10;
constexpr uint32_t kCursorHandle = 0x00010003;  // every cursor and icon LoadCursorA gives
constexpr uint32_t kDeviceContext = 0x01000020;  // the one display context

// The process's one WindowManager holds all USER32 state; the functions here keep none of their
// own and reach it through this.
WindowManager& Windows(Process& p) { return p.Get<WindowManager>(); }

// Class names match without regard to case: the class map is keyed by this lowercase form, while
// WindowClass::name keeps the name as given.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A class or window name: a string, or an atom in the low word.
std::string NameAt(Process& p, uint32_t at) {
    // Values below 0x10000 are atoms, so no string is read: atom 5 becomes "#5". Strings are read
    // up to 256 bytes.
    return at < 0x10000 ? "#" + std::to_string(at) : p.ReadString(at, 256);
}

// Declared ahead because DefWindowProcA's WM_CLOSE case sends WM_DESTROY and WM_NCDESTROY through
// it.
uint32_t Send(Process& p, uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);

uint32_t DefWindowProcA(Call& call, uint32_t window, uint32_t message, uint32_t, uint32_t) {
    Process& p = call.process();
    switch (message) {
        case kWmNcCreate:
        case kWmEraseBackground:
        case kWmSetCursor:
            // A 1 for WM_NCCREATE lets CreateWindowExA go on to WM_CREATE; a 0 would make it drop
            // the window.
            return 1;
        case kWmClose: {
            Window* w = Windows(p).Find(window);
            // The destroying flag stops reentry: if the procedure calls DestroyWindow during
            // WM_DESTROY, or WM_CLOSE arrives again, nothing is sent twice.
            if (w != nullptr && !w->destroying) {
                w->destroying = true;
                Send(p, window, kWmDestroy, 0, 0);
                Send(p, window, kWmNcDestroy, 0, 0);
                // The window is dropped only after both messages, so Send can still find its
                // procedure for WM_NCDESTROY.
                Windows(p).DropWindow(window);
            }
            return 0;
        }
        default:
            return 0;
    }
}

// Calls the window's procedure; a window without one (or gone) answers 0.
uint32_t Send(Process& p, uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    // The window is looked up on every send, so a message to a window dropped in the meantime
    // returns 0 and calls nothing.
    Window* w = Windows(p).Find(window);
    if (w == nullptr || w->procedure == 0) return 0;
    // The procedure may call back into USER32 and drop windows, so a Window pointer held across
    // this call can outlive its entry in the map.
    return p.CallGuest(w->procedure, {window, message, wParam, lParam});
}

// Copies the class record into a WindowClass and stores it under the lowercase name; it returns 0
// when that name is taken or the record has no procedure.
uint32_t Register(Process& p, const ClassRecord& r) {
    WindowClass c;
    c.name = NameAt(p, r.className);
    c.procedure = r.procedure;
    c.style = r.style;
    c.instance = r.instance;
    c.cursor = r.cursor;
    c.background = r.background;
    const std::string key = Lower(c.name);
    auto& classes = Windows(p).classes;
    if (classes.count(key) != 0 || r.procedure == 0) {
        p.SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
        return 0;
    }
    // The returned atom is 0xC000 plus the class count after insertion: the first class gets
    // 0xC001 and the third 0xC003.
    classes.emplace(key, c);
    // The class atom: a number from 0xC000, as Windows gives.
    return 0xC000 + static_cast<uint32_t>(classes.size());
}

uint32_t RegisterClassA(Call& call, uint32_t type) {
    return Register(call.process(), call.process().Read<ClassRecord>(type));
}

uint32_t RegisterClassExA(Call& call, uint32_t type) {
    Process& p = call.process();
    // The first field is the record's size, and only 48 is accepted; 87 is
    // ERROR_INVALID_PARAMETER.
    if (p.Read<uint32_t>(type) != 48) {
        p.SetLastError(87);
        return 0;
    }
    // The fields after the size are laid out as ClassRecord, so the same Register handles both;
    // the extended record's last four bytes are not read.
    return Register(p, p.Read<ClassRecord>(type + 4));
}

uint32_t UnregisterClassA(Call& call, uint32_t name, uint32_t) {
    // Removal uses the same lowercase key, so "Main" unregisters "MAIN". Existing windows keep the
    // className and procedure they copied.
    return Windows(call.process()).classes.erase(Lower(NameAt(call.process(), name))) != 0 ? 1 : 0;
}

int32_t GetSystemMetrics(Call& call, int32_t index) {
    // Screen sizes come from the board's current display mode, cursor sizes are fixed at 32, and
    // every other index answers 0.
    const auto& mode = call.process().System().Board().Mode();
    switch (index) {
        case 0:  // SM_CXSCREEN
        case 16:  // SM_CXFULLSCREEN
            return static_cast<int32_t>(mode.width);
        case 1:  // SM_CYSCREEN
        case 17:  // SM_CYFULLSCREEN
            return static_cast<int32_t>(mode.height);
        case 13:  // SM_CXCURSOR
        case 14:  // SM_CYCURSOR
            return 32;
        default:
            return 0;
    }
}

uint32_t CreateWindowExA(Call& call, uint32_t exStyle, uint32_t className, uint32_t title, uint32_t style, int32_t x,
                         int32_t y, int32_t width, int32_t height, uint32_t parent, uint32_t menu, uint32_t instance,
                         uint32_t param) {
    Process& p = call.process();
    WindowManager& wm = Windows(p);
    const std::string name = NameAt(p, className);
    auto type = wm.classes.find(Lower(name));
    if (type == wm.classes.end()) {
        p.SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
        return 0;
    }
    const auto& mode = p.System().Board().Mode();
    Window w;
    // Handles grow by 4 from nextHandle and nothing lowers it again: the first window gets
    // 0x00010010 and the next 0x00010014.
    w.handle = wm.nextHandle;
    wm.nextHandle += 4;
    w.className = type->second.name;
    w.title = title != 0 ? p.ReadString(title, 4096) : "";
    w.procedure = type->second.procedure;
    // WS_VISIBLE is kept out of the stored style so the window starts hidden; it is applied only
    // after creation succeeds.
    w.style = style & ~kWsVisible;
    w.exStyle = exStyle;
    // CW_USEDEFAULT places the window at 0, 0 and sizes it to the whole display mode, for example
    // 640 by 480 on a 640x480 mode.
    w.x = x == kCwUseDefault ? 0 : x;
    w.y = y == kCwUseDefault ? 0 : y;
    w.width = width == kCwUseDefault ? static_cast<int32_t>(mode.width) : width;
    w.height = height == kCwUseDefault ? static_cast<int32_t>(mode.height) : height;
    w.parent = parent;
    // The window goes into the map before any message is sent, so the procedure can use its handle
    // during WM_NCCREATE and WM_CREATE.
    wm.windows.emplace(w.handle, w);
    // A top-level window takes the focus, so keys from the key file are sent to it; a child window
    // does not take the focus.
    if ((style & kWsChild) == 0) wm.focus = w.handle;

    // Position and size are the resolved values, never CW_USEDEFAULT, while style is the caller's
    // and still carries WS_VISIBLE.
    CreateRecord record{param, instance, menu, parent, w.height, w.width, w.y, w.x, style, title, className, exStyle};
    // The record lives in guest memory only for the two sends and is freed right after them.
    const uint32_t at = p.Allocate(sizeof record);
    if (at == 0) throw std::runtime_error("no memory for the window's creation record");
    p.Write(at, record);
    const uint32_t handle = w.handle;
    // Creation fails if WM_NCCREATE answers 0 or WM_CREATE answers -1; any other WM_CREATE result
    // counts as success.
    bool created = Send(p, handle, kWmNcCreate, 0, at) != 0;
    created = created && static_cast<int32_t>(Send(p, handle, kWmCreate, 0, at)) != -1;
    p.Free(at);
    if (!created) {
        // DropWindow also removes any timers and posted messages the procedure set up during
        // creation, and clears the focus if it was set here.
        Windows(p).DropWindow(handle);
        return 0;
    }
    // The window is found again because the procedure may have destroyed it during WM_CREATE.
    if ((style & kWsVisible) != 0 && Windows(p).Find(handle) != nullptr) {
        Windows(p).Find(handle)->visible = true;
        Send(p, handle, kWmShowWindow, 1, 0);
        // lParam packs width into the low word and height into the high word: 640 by 480 gives
        // 0x01E00280.
        Send(p, handle, kWmSize, 0, static_cast<uint32_t>(w.width & 0xFFFF) | static_cast<uint32_t>(w.height) << 16);
    }
    return handle;
}

uint32_t DestroyWindow(Call& call, uint32_t window) {
    Process& p = call.process();
    Window* w = Windows(p).Find(window);
    if (w == nullptr) {
        p.SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE
        return 0;
    }
    // A second call made while the first is still sending its messages returns 1 and sends nothing
    // more.
    if (w->destroying) return 1;
    w->destroying = true;
    Send(p, window, kWmDestroy, 0, 0);
    Send(p, window, kWmNcDestroy, 0, 0);
    Windows(p).DropWindow(window);
    return 1;
}

uint32_t IsWindow(Call& call, uint32_t window) { return Windows(call.process()).Find(window) != nullptr ? 1 : 0; }

uint32_t ShowWindow(Call& call, uint32_t window, int32_t command) {
    Process& p = call.process();
    Window* w = Windows(p).Find(window);
    if (w == nullptr) return 0;
    const bool was = w->visible;
    // Any command other than 0 shows the window. The return value tells whether it was visible
    // before, as 1 or 0.
    const bool show = command != 0;  // SW_HIDE is 0
    w->visible = show;
    // Messages are sent only when visibility changes. Showing sends WM_SHOWWINDOW, WM_ACTIVATE and
    // WM_SETFOCUS in that order; hiding sends only WM_SHOWWINDOW with 0. The focus field is left
    // as it is.
    if (show != was) {
        Send(p, window, kWmShowWindow, show ? 1 : 0, 0);
        if (show) Send(p, window, kWmActivate, 1, 0);
        if (show) Send(p, window, kWmSetFocus, 0, 0);
    }
    return was ? 1 : 0;
}

uint32_t UpdateWindow(Call& call, uint32_t window) {
    Process& p = call.process();
    Window* w = Windows(p).Find(window);
    if (w == nullptr) return 0;
    // Paints at once through the procedure, and only for a visible window; no invalid region is
    // kept for later.
    if (w->visible) Send(p, window, kWmPaint, 0, 0);
    return 1;
}

uint32_t InvalidateRect(Call& call, uint32_t window, uint32_t, uint32_t) {
    // Window 0 is accepted as well. Nothing is recorded, so invalidating never leads to a later
    // WM_PAINT from the queue.
    return Windows(call.process()).Find(window) != nullptr || window == 0 ? 1 : 0;
}
uint32_t ValidateRect(Call&, uint32_t, uint32_t) { return 1; }

uint32_t BeginPaint(Call& call, uint32_t window, uint32_t paint) {
    Process& p = call.process();
    Window* w = Windows(p).Find(window);
    if (w == nullptr) return 0;
    // The 64-byte paint record: the device context first, then an erase flag of 0, then a paint
    // rectangle of 0, 0, width, height; every other field is zero.
    const uint32_t record[16] = {kDeviceContext, 0, 0, 0, static_cast<uint32_t>(w->width), static_cast<uint32_t>(w->height)};
    p.Write(paint, record, sizeof record);
    return kDeviceContext;
}
uint32_t EndPaint(Call&, uint32_t, uint32_t) { return 1; }
// Every window and the screen share the one device context.
uint32_t GetDC(Call&, uint32_t) { return kDeviceContext; }
uint32_t ReleaseDC(Call&, uint32_t, uint32_t) { return 1; }

uint32_t GetClientRect(Call& call, uint32_t window, uint32_t rect) {
    Process& p = call.process();
    Window* w = Windows(p).Find(window);
    if (w == nullptr) return 0;
    p.Write(rect, RectRecord{0, 0, w->width, w->height});
    return 1;
}

uint32_t GetWindowRect(Call& call, uint32_t window, uint32_t rect) {
    Process& p = call.process();
    Window* w = Windows(p).Find(window);
    if (w == nullptr) return 0;
    // x and y come from CreateWindowExA or SetWindowPos; with no frame, the window's size equals
    // its client size.
    p.Write(rect, RectRecord{w->x, w->y, w->x + w->width, w->y + w->height});
    return 1;
}

uint32_t AdjustWindowRect(Call&, uint32_t, uint32_t, uint32_t) { return 1; }  // no frame: the rectangle as it is
uint32_t AdjustWindowRectEx(Call&, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

// Flag bit 0x2 keeps the position and 0x1 keeps the size. The insert-after argument and every
// other flag are ignored, and no message is sent, so the procedure sees no WM_SIZE.
uint32_t SetWindowPos(Call& call, uint32_t window, uint32_t, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags) {
    Window* w = Windows(call.process()).Find(window);
    if (w == nullptr) return 0;
    if ((flags & 0x2) == 0) {  // SWP_NOMOVE
        w->x = x;
        w->y = y;
    }
    if ((flags & 0x1) == 0) {  // SWP_NOSIZE
        w->width = cx;
        w->height = cy;
    }
    return 1;
}

uint32_t MoveWindow(Call& call, uint32_t window, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t) {
    // Flags of 0 both move and resize; the repaint argument is ignored.
    return SetWindowPos(call, window, 0, x, y, cx, cy, 0);
}

int32_t GetWindowLongA(Call& call, uint32_t window, int32_t index) {
    Window* w = Windows(call.process()).Find(window);
    if (w == nullptr) return 0;
    switch (index) {
        case kGwlWndProc: return static_cast<int32_t>(w->procedure);
        // WS_VISIBLE is added from the visible flag, because the style CreateWindowExA stores
        // never has it.
        case kGwlStyle: return static_cast<int32_t>(w->style | (w->visible ? kWsVisible : 0));
        case kGwlExStyle: return static_cast<int32_t>(w->exStyle);
        case kGwlUserData: return static_cast<int32_t>(w->userData);
        default: return 0;
    }
}

int32_t SetWindowLongA(Call& call, uint32_t window, int32_t index, uint32_t value) {
    Window* w = Windows(call.process()).Find(window);
    if (w == nullptr) return 0;
    // Only the four indexes have a field; any other index returns 0 and changes nothing. Setting
    // the procedure changes only this window, not its class.
    uint32_t* field = index == kGwlWndProc ? &w->procedure
                      : index == kGwlStyle  ? &w->style
                      : index == kGwlExStyle ? &w->exStyle
                      : index == kGwlUserData ? &w->userData
                                             : nullptr;
    if (field == nullptr) return 0;
    // Returns the field's old value.
    return static_cast<int32_t>(std::exchange(*field, value));
}

uint32_t SetWindowTextA(Call& call, uint32_t window, uint32_t text) {
    Window* w = Windows(call.process()).Find(window);
    if (w == nullptr) return 0;
    w->title = text != 0 ? call.process().ReadString(text, 4096) : "";
    return 1;
}

uint32_t FindWindowA(Call& call, uint32_t className, uint32_t title) {
    Process& p = call.process();
    const std::string type = className != 0 ? Lower(NameAt(p, className)) : "";
    // A zero argument matches any window. Classes compare without case and titles compare exactly.
    const std::string name = title != 0 ? p.ReadString(title, 4096) : "";
    // The map iterates in handle order and handles only grow, so the oldest matching window wins.
    for (const auto& [handle, w] : Windows(p).windows) {
        if ((className == 0 || Lower(w.className) == type) && (title == 0 || w.title == name)) return handle;
    }
    return 0;
}

uint32_t SetFocus(Call& call, uint32_t window) {
    WindowManager& wm = Windows(call.process());
    // Returns the previous focus; a handle that is not a window sets the focus to 0.
    return std::exchange(wm.focus, wm.Find(window) != nullptr ? window : 0);
}
uint32_t GetFocus(Call& call) { return Windows(call.process()).focus; }
// Returns 1 when either the old focus or the argument is nonzero.
uint32_t SetForegroundWindow(Call& call, uint32_t window) { return SetFocus(call, window) != 0 || window != 0 ? 1 : 0; }

// --- The message queue ---

WindowManager::Filter FilterOf(uint32_t window, uint32_t first, uint32_t last) { return {window, first, last}; }

void Store(Process& p, uint32_t at, const Message& m) {
    p.Write(at, MessageRecord{m.window, m.message, m.wParam, m.lParam, m.time, 0, 0});
}

// Waits in simulated time for the next message: the clock moves on to the
// next key or timer due. A program that waits when nothing will ever come
// would wait for ever: the run ends there.
int32_t GetMessageA(Call& call, uint32_t message, uint32_t window, uint32_t first, uint32_t last) {
    Process& p = call.process();
    WindowManager& wm = Windows(p);
    for (;;) {
        // With remove set, the message is taken out of the queue; keys due by now are queued
        // first.
        if (std::optional<Message> m = wm.Next(p, FilterOf(window, first, last), true)) {
            Store(p, message, *m);
            // WM_QUIT makes the call return 0 so the program's loop ends; it is still written to
            // the caller's record.
            return m->message == kWmQuit ? 0 : 1;
        }
        const std::optional<uint64_t> due = wm.NextDue(p);
        if (!due) {
            throw ProgramError("the program waits in GetMessageA for a message that never comes (no window, timer or "
                               "key will send one), called from " + p.Caller(call.ReturnAddress()));
        }
        // The max keeps the clock from going backwards when something is already due; the loop
        // then tries Next again.
        p.WaitUntilTick(std::max(*due, p.Ticks()));
    }
}

// Nothing waiting lets a millisecond pass, so that a program polling for a
// key moves on to it.
uint32_t PeekMessageA(Call& call, uint32_t message, uint32_t window, uint32_t first, uint32_t last, uint32_t flags) {
    Process& p = call.process();
    // Without PM_REMOVE the message stays queued and a due timer keeps its due tick, so the next
    // call returns the same message again.
    if (std::optional<Message> m = Windows(p).Next(p, FilterOf(window, first, last), (flags & kPmRemove) != 0)) {
        Store(p, message, *m);
        return 1;
    }
    p.ClockRead();
    return 0;
}

uint32_t WaitMessage(Call& call) {
    Process& p = call.process();
    WindowManager& wm = Windows(p);
    // Only looks, using an empty filter that passes everything; keys due by now are still moved
    // into the queue.
    if (wm.Next(p, {}, false)) return 1;
    const std::optional<uint64_t> due = wm.NextDue(p);
    if (!due) throw ProgramError("the program waits in WaitMessage for a message that never comes");
    // Returns once the clock reaches the due tick; the caller's next GetMessageA or PeekMessageA
    // takes the message.
    p.WaitUntilTick(std::max(*due, p.Ticks()));
    return 1;
}

uint32_t PostMessageA(Call& call, uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    Process& p = call.process();
    WindowManager& wm = Windows(p);
    // Window 0 posts a thread message, which no window owns.
    if (window != 0 && wm.Find(window) == nullptr) {
        p.SetLastError(1400);
        return 0;
    }
    // Posted messages keep their order and come before WM_QUIT and timers, whatever their time
    // stamp.
    wm.posted.push_back({window, message, wParam, lParam, static_cast<uint32_t>(p.Milliseconds())});
    return 1;
}

uint32_t PostThreadMessageA(Call& call, uint32_t, uint32_t message, uint32_t wParam, uint32_t lParam) {
    // The thread id is ignored: with one thread, this is a post with window 0.
    return PostMessageA(call, 0, message, wParam, lParam);
}

// Only records the code, and a second call replaces it; Next hands out WM_QUIT once no posted
// message passes the filter.
void PostQuitMessage(Call& call, int32_t code) { Windows(call.process()).quit = static_cast<uint32_t>(code); }

uint32_t SendMessageA(Call& call, uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    return Send(call.process(), window, message, wParam, lParam);
}

uint32_t DispatchMessageA(Call& call, uint32_t message) {
    Process& p = call.process();
    // The message is read back from guest memory, so whatever the program holds in its record is
    // what gets dispatched. A timer's callback gets the time as its fourth argument.
    const auto m = p.Read<MessageRecord>(message);
    // A timer with a callback calls it instead of the window procedure.
    if (m.message == kWmTimer && m.lParam != 0) return p.CallGuest(m.lParam, {m.window, kWmTimer, m.wParam, m.time});
    // Everything else, including timers without a callback, goes to the window's procedure; window
    // 0 has no window, so a thread message answers 0.
    return Send(p, m.window, m.message, m.wParam, m.lParam);
}

// A key that makes a character posts WM_CHAR after its WM_KEYDOWN; letters
// are lower case unless Shift is down.
uint32_t TranslateMessage(Call& call, uint32_t message) {
    Process& p = call.process();
    const auto m = p.Read<MessageRecord>(message);
    // Only WM_KEYDOWN is translated; the call returns 1 only when a WM_CHAR was posted.
    if (m.message != kWmKeyDown) return 0;
    uint32_t c = 0;
    const uint32_t key = m.wParam;
    // Index 0x10 holds the Shift key's state as the key file last set it.
    const bool shift = Windows(p).keyDown[0x10];
    // Shift+A (0x41) posts 'A', and A alone posts 'a' (0x61). Digits, space, Enter, Escape,
    // Backspace and Tab post their own code whatever Shift is, and other keys post nothing.
    if (key >= 'A' && key <= 'Z') c = shift ? key : key + 32;
    else if ((key >= '0' && key <= '9') || key == 0x20 || key == 0x0D || key == 0x1B || key == 0x08 || key == 0x09) c = key;
    if (c == 0) return 0;
    // WM_CHAR goes to the back of the queue, so messages already posted come before it.
    Windows(p).posted.push_back({m.window, kWmChar, c, m.lParam, m.time});
    return 1;
}

int16_t GetKeyState(Call& call, int32_t key) {
    // The key's low byte picks one of the 256 states. A key that is down gives 0x8000, which reads
    // as negative; a key that is up gives 0. No toggle state is kept.
    return Windows(call.process()).keyDown[static_cast<uint32_t>(key) & 0xFF] ? static_cast<int16_t>(0x8000) : 0;
}
// Reports the same state, because keys change only when Next takes them from the key file.
int16_t GetAsyncKeyState(Call& call, int32_t key) { return GetKeyState(call, key); }

// --- Timers ---

uint32_t SetTimer(Call& call, uint32_t window, uint32_t id, uint32_t milliseconds, uint32_t callback) {
    Process& p = call.process();
    WindowManager& wm = Windows(p);
    if (window != 0 && wm.Find(window) == nullptr) {
        p.SetLastError(1400);
        return 0;
    }
    // With no window, the caller's id is ignored and a new one is made each time: 0x7FFF0001, then
    // 0x7FFF0002, and so on.
    if (window == 0) id = 0x7FFF0000 + wm.nextTimerId++;  // a thread timer's id is the system's
    // A 5 ms request becomes 10 ms, and the first message is due one period after now.
    const uint64_t period = std::max(milliseconds, kMinimumTimerMs) * kTicksPerMillisecond;
    Timer timer{window, id, period, p.Ticks() + period, callback};
    // The same window and id replace the old timer and restart its period.
    auto same = std::find_if(wm.timers.begin(), wm.timers.end(),
                             [&](const Timer& t) { return t.window == window && t.id == id; });
    if (same != wm.timers.end()) {
        *same = timer;
    } else {
        wm.timers.push_back(timer);
    }
    // A window timer returns its id, or 1 when the id is 0.
    return window == 0 ? id : (id != 0 ? id : 1);
}

uint32_t KillTimer(Call& call, uint32_t window, uint32_t id) {
    auto& timers = Windows(call.process()).timers;
    // A thread timer is found by window 0 and the id SetTimer returned.
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == timers.end()) return 0;
    timers.erase(it);
    return 1;
}

// --- Cursors, icons, message boxes ---

uint32_t LoadCursorA(Call&, uint32_t, uint32_t) { return kCursorHandle; }
uint32_t LoadIconA(Call&, uint32_t, uint32_t) { return kCursorHandle; }
uint32_t SetCursor(Call&, uint32_t) { return kCursorHandle; }
int32_t ShowCursor(Call& call, uint32_t show) {
    // The count starts at 0. Each show adds 1, each hide takes away 1, and the new count is
    // returned: show, hide, hide gives 1, 0, -1.
    int32_t& count = Windows(call.process()).cursorCount;
    count += show != 0 ? 1 : -1;
    return count;
}

int32_t MessageBoxA(Call& call, uint32_t, uint32_t text, uint32_t caption, uint32_t) {
    Process& p = call.process();
    // With no caption, the title is "Error"; the text is read up to 65536 bytes.
    const std::string title = caption != 0 ? p.ReadString(caption, 4096) : "Error";
    const std::string body = text != 0 ? p.ReadString(text, 65536) : "";
    // The box is written as one line to output 2, and the program always gets IDOK back.
    p.Output(2, "[message box \"" + title + "\"] " + body + " [OK]\n");
    return kIdOk;
}

// The names the guest can import, each bound with the stdcall convention. GetActiveWindow and
// GetForegroundWindow both report the focus.
constexpr Export kExports[] = {
    Function("AdjustWindowRect", Stdcall<AdjustWindowRect>()),
    Function("AdjustWindowRectEx", Stdcall<AdjustWindowRectEx>()),
    Function("BeginPaint", Stdcall<BeginPaint>()),
    Function("CreateWindowExA", Stdcall<CreateWindowExA>()),
    Function("DefWindowProcA", Stdcall<DefWindowProcA>()),
    Function("DestroyWindow", Stdcall<DestroyWindow>()),
    Function("DispatchMessageA", Stdcall<DispatchMessageA>()),
    Function("EndPaint", Stdcall<EndPaint>()),
    Function("FindWindowA", Stdcall<FindWindowA>()),
    Function("GetActiveWindow", Stdcall<GetFocus>()),
    Function("GetAsyncKeyState", Stdcall<GetAsyncKeyState>()),
    Function("GetClientRect", Stdcall<GetClientRect>()),
    Function("GetDC", Stdcall<GetDC>()),
    Function("GetFocus", Stdcall<GetFocus>()),
    Function("GetForegroundWindow", Stdcall<GetFocus>()),
    Function("GetKeyState", Stdcall<GetKeyState>()),
    Function("GetMessageA", Stdcall<GetMessageA>()),
    Function("GetSystemMetrics", Stdcall<GetSystemMetrics>()),
    Function("GetWindowLongA", Stdcall<GetWindowLongA>()),
    Function("GetWindowRect", Stdcall<GetWindowRect>()),
    Function("InvalidateRect", Stdcall<InvalidateRect>()),
    Function("IsWindow", Stdcall<IsWindow>()),
    Function("KillTimer", Stdcall<KillTimer>()),
    Function("LoadCursorA", Stdcall<LoadCursorA>()),
    Function("LoadIconA", Stdcall<LoadIconA>()),
    Function("MessageBoxA", Stdcall<MessageBoxA>()),
    Function("MoveWindow", Stdcall<MoveWindow>()),
    Function("PeekMessageA", Stdcall<PeekMessageA>()),
    Function("PostMessageA", Stdcall<PostMessageA>()),
    Function("PostQuitMessage", Stdcall<PostQuitMessage>()),
    Function("PostThreadMessageA", Stdcall<PostThreadMessageA>()),
    Function("RegisterClassA", Stdcall<RegisterClassA>()),
    Function("RegisterClassExA", Stdcall<RegisterClassExA>()),
    Function("ReleaseDC", Stdcall<ReleaseDC>()),
    Function("SendMessageA", Stdcall<SendMessageA>()),
    Function("SetCursor", Stdcall<SetCursor>()),
    Function("SetFocus", Stdcall<SetFocus>()),
    Function("SetForegroundWindow", Stdcall<SetForegroundWindow>()),
    Function("SetTimer", Stdcall<SetTimer>()),
    Function("SetWindowLongA", Stdcall<SetWindowLongA>()),
    Function("SetWindowPos", Stdcall<SetWindowPos>()),
    Function("SetWindowTextA", Stdcall<SetWindowTextA>()),
    Function("ShowCursor", Stdcall<ShowCursor>()),
    Function("ShowWindow", Stdcall<ShowWindow>()),
    Function("TranslateMessage", Stdcall<TranslateMessage>()),
    Function("UnregisterClassA", Stdcall<UnregisterClassA>()),
    Function("UpdateWindow", Stdcall<UpdateWindow>()),
    Function("ValidateRect", Stdcall<ValidateRect>()),
    Function("WaitMessage", Stdcall<WaitMessage>()),
};

constexpr HostModule kModule{"USER32.dll", kExports};

}  // namespace

const HostModule& User32Module() { return kModule; }

}  // namespace orvo::winapi
