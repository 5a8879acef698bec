#include <iostream>

#include "cli/cli.h"
#include "cli/signal_watcher.h"
#include "cli/terminal.h"
#include "fleet/stop_source.h"

int main(int argc, char** argv) {
    tovra::StopSource stop;
    // Before any other thread exists: they all inherit the blocked signals.
    const tovra::cli::SignalWatcher signals(stop);
    return tovra::cli::RunCli(argc, argv, std::cin, std::cout, std::cerr, &stop,
                              tovra::cli::DetectTerminal());
}
