#include <iostream>

#include "cli/cli.h"
#include "cli/signal_watcher.h"
#include "cli/terminal.h"
#include "cli/thread_stacks.h"
#include "fleet/stop_source.h"

int main(int argc, char** argv) {
    tovra::cli::UseSmallThreadStacks();
    tovra::StopSource stop;
    // Before any other thread exists: they all inherit the blocked signals.
    const tovra::cli::SignalWatcher signals(stop);
    return tovra::cli::RunCli(argc, argv, std::cin, std::cout, std::cerr, &stop,
                              tovra::cli::DetectTerminal());
}
