#include <windows.h>

#include <cstdio>

#include "ui/command_line.h"

namespace tovra {

void AttachParentConsole() {
    // Output redirected to a file or a pipe already has its handle.
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) {
        return;
    }
    // A program of the Windows subsystem has no console; print to the one of the shell
    // that started it, if there is one.
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}

}  // namespace tovra
