// The built-in demo without writing any file: frames of simulated display
// rendered per second of host time, on the native driver (Demo) and on the
// shipped DLL under the CPU emulator (DemoDll); on the DLL reporting every
// block it runs for --coverage (DemoDllCoverage); and on the DLL with gdb
// attached and nothing set (DemoDllGdbAttached), and after gdb detached at
// the first instruction (DemoDllGdbDetached), which should both run close to
// DemoDll.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_system.h"
#include "emu/gdb_stub.h"
#include "gdb/packet_framing.h"
#include "tools/orvo/demo.h"

namespace orvo::bench {
namespace {

// A client that connects as gdb does, hears where the guest stopped and lets
// it continue, or detaches; it stays connected until it goes.
class GdbClient {
public:
    enum class Then { Continue, Detach };
    GdbClient(uint16_t port, Then then) : thread_([this, port, then] { Attach(port, then); }) {}
    ~GdbClient() {
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

private:
    void Attach(uint16_t port, Then then) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        Send(gdb::FramePacket("?"));
        gdb::PacketReader reader;
        std::vector<gdb::FrameEvent> events;
        char buffer[256];
        while (std::none_of(events.begin(), events.end(),
                            [](const gdb::FrameEvent& e) { return e.kind == gdb::FrameEvent::Kind::Packet; })) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            reader.Feed(std::string_view(buffer, static_cast<size_t>(n)), events);
        }
        Send("+");
        Send(gdb::FramePacket(then == Then::Continue ? "c" : "D"));
    }
    void Send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    int fd_ = -1;
    std::thread thread_;
};

void RunDemo(benchmark::State& state, BenchDriver driver, std::optional<GdbClient::Then> gdb = std::nullopt,
             bool coverage = false) {
    if (driver == BenchDriver::Dll && emu::BuiltDllPath().empty()) {
        state.SkipWithError("this configuration builds no DLL");
        return;
    }
    // One gdb session over every process of the run, as with `orvo demo --gdb`.
    std::unique_ptr<emu::GdbStub> stub;
    std::unique_ptr<GdbClient> client;
    if (gdb) {
        stub = std::make_unique<emu::GdbStub>(gdb::ParseListenAddress("127.0.0.1:0"));
        client = std::make_unique<GdbClient>(stub->Address().port, *gdb);
    }
    uint32_t frames = 0;
    emu::BlockCoverage blocks(coverage ? emu::PeImage::Read(emu::BuiltDllPath()).ImageBytes() : 0);
    for (auto _ : state) {
        BenchSystem s(DisplayMode{640, 480, 16, 1}, driver, stub.get(), coverage ? &blocks : nullptr);
        demo::DemoOptions options;
        options.frames = static_cast<uint32_t>(state.range(0));
        if (demo::Run(s.dd, options, nullptr) != DD_OK) state.SkipWithError("the demo failed");
        frames += options.frames;
    }
    state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void Demo(benchmark::State& state) { RunDemo(state, BenchDriver::Native); }
void DemoDll(benchmark::State& state) { RunDemo(state, BenchDriver::Dll); }
void DemoDllCoverage(benchmark::State& state) { RunDemo(state, BenchDriver::Dll, std::nullopt, true); }
void DemoDllGdbAttached(benchmark::State& state) { RunDemo(state, BenchDriver::Dll, GdbClient::Then::Continue); }
void DemoDllGdbDetached(benchmark::State& state) { RunDemo(state, BenchDriver::Dll, GdbClient::Then::Detach); }

BENCHMARK(Demo)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DemoDll)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DemoDllCoverage)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DemoDllGdbAttached)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DemoDllGdbDetached)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvo::bench
