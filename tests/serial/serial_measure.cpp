// Prints two figures of the channel on a pseudo-terminal: the reader thread's CPU time
// over 10 idle seconds with the port open, and how long Close takes with an idle reader.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "serial/cx_serial.h"
#include "tests/serial/pty_pair.h"

namespace {

using namespace std::chrono_literals;

// Works for any clock id, whether a thread's CPU clock or the process CPU clock. For example,
// tv_sec 2 and tv_nsec 500000000 give 2.5 seconds.
double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class ClockedHooks : public tovra::CXSerial {
  public:
    explicit ClockedHooks(const Construction& made) : CXSerial(made) {}
    std::atomic<bool> has_clock{false};
    clockid_t clock{};

  protected:
    // A thread's CPU clock id can only be taken from inside that thread, so the first byte
    // delivered records the reader's clock. The flag is stored after clock is written, so main
    // reads clock only once it sees the flag set.
    void OnByte(unsigned char) override {
        if (!has_clock.load()) {
            pthread_getcpuclockid(pthread_self(), &clock);
            has_clock.store(true);
        }
    }
};

// Polls once per millisecond up to 10000 times, about 10 s, and returns the flag's final state.
bool WaitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 10000 && !flag.load(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    return flag.load();
}

}  // namespace

int main() {
    tovra::test::PtyPair pty;
    if (!pty.Ok()) {
        std::fprintf(stderr, "openpty failed\n");
        return 1;
    }
    {
        tovra::Channel<ClockedHooks> channel;
        if (!channel.Open(pty.SlavePath(), 9600, tovra::Parity::None)) {
            std::fprintf(stderr, "open failed: %s\n", channel.LastError().message.c_str());
            return 1;
        }
        const unsigned char wake = 0;
        // One byte written on the master side makes the reader call OnByte, which is what captures
        // its clock id.
        if (::write(pty.Master(), &wake, 1) != 1 || !WaitFor(channel.has_clock)) {
            std::fprintf(stderr, "the reader did not run\n");
            return 1;
        }
        // Baseline readings. Their difference after the 10 s sleep is the CPU time spent while
        // idle, printed in milliseconds.
        const double reader0 = CpuSeconds(channel.clock);
        const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        std::this_thread::sleep_for(10s);
        std::printf(
            "idle 10 s with the port open: reader thread CPU %.3f ms, process CPU %.3f ms\n",
            (CpuSeconds(channel.clock) - reader0) * 1e3,
            (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) * 1e3);
    }

    // Fifty fresh open and close cycles; only the Close call is timed.
    std::vector<double> close_ms;
    for (int i = 0; i < 50; ++i) {
        tovra::Channel<ClockedHooks> channel;
        if (!channel.Open(pty.SlavePath(), 9600, tovra::Parity::None)) {
            std::fprintf(stderr, "open failed: %s\n", channel.LastError().message.c_str());
            return 1;
        }
        std::this_thread::sleep_for(20ms);  // let the reader settle into its wait
        const auto start = std::chrono::steady_clock::now();
        channel.Close();
        close_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    // Sorting puts the median at index size/2 (25 of 50, the upper of the two middle values) and
    // the maximum last.
    std::sort(close_ms.begin(), close_ms.end());
    std::printf("Close with an idle reader over %zu runs: median %.3f ms, max %.3f ms\n",
                close_ms.size(), close_ms[close_ms.size() / 2], close_ms.back());
    return 0;
}
