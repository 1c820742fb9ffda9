// What USER32 keeps for a process: window classes, windows, the thread's
// message queue, its timers and the keys still to come. One thread, one
// queue: a window procedure runs from DispatchMessageA, SendMessageA and
// CreateWindowExA and may call back into USER32.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvo::winapi {

class Process;

struct Message {
    uint32_t window = 0;
    uint32_t message = 0;
    uint32_t wParam = 0;
    uint32_t lParam = 0;
    uint32_t time = 0;
};

struct WindowClass {
    std::string name;
    uint32_t procedure = 0;
    uint32_t style = 0;
    uint32_t instance = 0;
    uint32_t cursor = 0;
    uint32_t background = 0;
};

struct Window {
    uint32_t handle = 0;
    std::string className;
    std::string title;
    uint32_t procedure = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint32_t parent = 0;
    uint32_t userData = 0;
    bool visible = false;
    bool destroying = false;
};

struct Timer {
    uint32_t window = 0;
    uint32_t id = 0;
    uint64_t periodTicks = 0;
    uint64_t dueTick = 0;  // of the process's clock
    uint32_t callback = 0;
};

class WindowManager {
public:
    // The message filter GetMessageA and PeekMessageA take.
    struct Filter {
        uint32_t window = 0;
        uint32_t first = 0;
        uint32_t last = 0;
    };

    std::map<std::string, WindowClass> classes;  // by lower-case name
    std::map<uint32_t, Window> windows;
    std::deque<Message> posted;
    std::vector<Timer> timers;
    std::optional<uint32_t> quit;  // PostQuitMessage's code
    size_t nextKey = 0;
    uint32_t focus = 0;
    std::array<bool, 256> keyDown{};
    uint32_t nextHandle = 0x00010010;
    uint32_t nextTimerId = 1;
    int32_t cursorCount = 0;

    Window* Find(uint32_t handle);
    // The next message for the filter, taken from the queue when remove is
    // set; the keys and timers due by now are queued first. None when
    // nothing is there now.
    std::optional<Message> Next(Process& process, const Filter& filter, bool remove);
    // The simulated tick at which something comes next (a key, a timer), if
    // anything will.
    std::optional<uint64_t> NextDue(Process& process) const;
    void DropWindow(uint32_t handle);
};

}  // namespace orvo::winapi
