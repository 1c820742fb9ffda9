/*
 * Gives USER32 its message queue. Next first moves the keys from the run's key file that are due
 * by the simulated clock into the posted queue. It then hands out the first posted message that
 * passes the filter, then a pending WM_QUIT, then a due timer. NextDue tells the waiting calls
 * which tick to move the clock to. DropWindow removes a window along with everything queued or
 * timed for it. All state lives in the public fields of the process's one WindowManager, which the
 * USER32 functions read and change directly.
 */
#include "winapi/window_manager.h"

#include <algorithm>

#include "winapi/process.h"

namespace orvo::winapi {
namespace {

constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmTimer = 0x0113;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmKeyUp = 0x0101;
constexpr uint64_t kTicksPerMillisecond = Process::kTicksPerSecond / 1000;

bool Passes(const WindowManager::Filter& f, const Message& m) {
    // Window 0 passes any window. A range of 0 to 0 passes any message; otherwise first and last
    // are both inclusive.
    if (f.window != 0 && m.window != f.window) return false;
    if (f.first == 0 && f.last == 0) return true;
    return m.message >= f.first && m.message <= f.last;
}

}  // namespace

Window* WindowManager::Find(uint32_t handle) {
    auto it = windows.find(handle);
    return it != windows.end() ? &it->second : nullptr;
}

// The window's posted messages and timers go with it; thread messages and timers, which have
// window 0, stay.
void WindowManager::DropWindow(uint32_t handle) {
    windows.erase(handle);
    posted.erase(std::remove_if(posted.begin(), posted.end(), [&](const Message& m) { return m.window == handle; }),
                 posted.end());
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == handle; }),
                 timers.end());
    if (focus == handle) focus = 0;
}

std::optional<uint64_t> WindowManager::NextDue(Process& process) const {
    std::optional<uint64_t> due;
    const auto& keys = process.Options().keys;
    // Only the next key in file order counts, matching the order in which Next takes keys.
    if (nextKey < keys.size()) due = keys[nextKey].milliseconds * kTicksPerMillisecond;
    for (const Timer& t : timers) due = due ? std::min(*due, t.dueTick) : t.dueTick;
    return due;
}

std::optional<Message> WindowManager::Next(Process& process, const Filter& filter, bool remove) {
    const uint64_t now = process.Ticks();
    const auto time = static_cast<uint32_t>(process.Milliseconds());
    // Keys come to the window with the focus, in their order, when due.
    const auto& keys = process.Options().keys;
    while (nextKey < keys.size() && keys[nextKey].milliseconds * kTicksPerMillisecond <= now) {
        const KeyEvent& key = keys[nextKey++];
        // A key-down for a key already down is a repeat. Its lParam is 0x40000001, a first
        // key-down's is 0x00000001 and a key-up's is 0xC0000001.
        const bool repeat = key.down && keyDown[key.virtualKey & 0xFF];
        keyDown[key.virtualKey & 0xFF] = key.down;
        // lParam: a repeat count of 1, the previous state, the transition.
        const uint32_t lParam = 1u | (repeat || !key.down ? 1u << 30 : 0u) | (key.down ? 0u : 1u << 31);
        // Keys go to whatever has the focus at this moment, or to window 0 if nothing does.
        posted.push_back({focus, key.down ? kWmKeyDown : kWmKeyUp, key.virtualKey, lParam, time});
    }
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (!Passes(filter, *it)) continue;
        Message m = *it;
        if (remove) posted.erase(it);
        return m;
    }
    if (quit) {
        Message m{0, kWmQuit, *quit, 0, time};
        if (remove) quit.reset();
        return m;
    }
    // A timer's message comes when nothing else is waiting, once however
    // many periods went by.
    for (Timer& t : timers) {
        if (t.dueTick > now) continue;
        Message m{t.window, kWmTimer, t.id, t.callback, time};
        if (!Passes(filter, m)) continue;
        if (remove) {
            // Missed periods are skipped: with a 10 ms period due at 100 ms and now at 135 ms,
            // periods is 4 and the next due time is 140 ms.
            const uint64_t periods = (now - t.dueTick) / t.periodTicks + 1;
            t.dueTick += periods * t.periodTicks;
        }
        return m;
    }
    return std::nullopt;
}

}  // namespace orvo::winapi
