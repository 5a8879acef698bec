// Runs simulated modules for the process-level figures, so that the tool, the window and
// the Python client all talk to the same module process:
//
//   bench_modules COUNT DIR [--pace | --pace-whole]
//
// --pace holds each reply byte for its time on the wire at the module's speed; --pace-whole
// hands each reply over in one piece once request and reply would have crossed the wire,
// as a USB adapter delivers it.
// Links DIR/sim0 .. DIR/sim<COUNT-1> to the modules' ports, prints "ready" once all are
// up, and runs until SIGTERM or SIGINT.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol/units.h"
#include "sim/simulated_module.h"

int main(int argc, char** argv) {
    const bool pace = argc == 4 && std::strcmp(argv[3], "--pace") == 0;
    const bool pace_whole = argc == 4 && std::strcmp(argv[3], "--pace-whole") == 0;
    if (argc < 3 || argc > 4 || (argc == 4 && !pace && !pace_whole)) {
        std::fprintf(stderr, "usage: bench_modules COUNT DIR [--pace | --pace-whole]\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    if (count < 1 || count > 256) {
        std::fprintf(stderr, "bench_modules: COUNT must be 1 to 256\n");
        return 2;
    }
    tovra::sim::Faults faults;
    faults.pace = pace;
    faults.pace_whole = pace_whole;
    // A few descriptors per module: 255 of them pass the usual soft limit of 1024.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // Blocked before any module thread starts, so that only sigwait below receives them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::vector<std::unique_ptr<tovra::sim::SimulatedModule>> modules;
    for (int i = 0; i < count; ++i) {
        auto module =
            std::make_unique<tovra::sim::SimulatedModule>(tovra::InitialWindowSettings(), faults);
        const std::string link = std::string(argv[2]) + "/sim" + std::to_string(i);
        if (!module->Start(link)) {
            std::fprintf(stderr, "bench_modules: %s: %s\n", link.c_str(),
                         module->LastError().c_str());
            return 1;
        }
        modules.push_back(std::move(module));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;  // the modules stop and remove their links
}
