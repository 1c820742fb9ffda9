// WINMM.dll's clock: milliseconds of the board's simulated time.
#include "winapi/process.h"

namespace orvo::winapi {
namespace {

uint32_t TimeGetTime(Call& call) {
    Process& p = call.process();
    p.ClockRead();
    return static_cast<uint32_t>(p.Milliseconds());
}

// The clock's resolution is a millisecond whatever is asked.
uint32_t TimeBeginPeriod(Call&, uint32_t) { return 0; }
uint32_t TimeEndPeriod(Call&, uint32_t) { return 0; }

constexpr Export kExports[] = {
    Function("timeBeginPeriod", Stdcall<TimeBeginPeriod>()),
    Function("timeEndPeriod", Stdcall<TimeEndPeriod>()),
    Function("timeGetTime", Stdcall<TimeGetTime>()),
};

constexpr HostModule kModule{"WINMM.dll", kExports};

}  // namespace

const HostModule& WinmmModule() { return kModule; }

}  // namespace orvo::winapi
