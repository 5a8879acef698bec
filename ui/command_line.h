#pragma once

// The window's own command line: --help and --version, answered before any window system
// is touched, so that they work without a display.

#include <string>
#include <vector>

namespace tovra {

// The tool's version, as the build sets it ("1.0.0").
std::string ToolVersion();

struct CommandLineAction {
    bool run_window = true;  // false: print output and exit with exit_code
    int exit_code = 0;
    std::string output;
};

// What the arguments after the program's name ask for. Only the window's own options are
// taken here; Qt's (-platform, -style, ...) and anything else are left to Qt, as before.
CommandLineAction ParseWindowCommandLine(const std::vector<std::string>& arguments);

// Lets what is printed reach the console the program was started from: a Windows program
// without a console of its own attaches to its parent's, unless its output is redirected
// already. Nothing to do elsewhere. (console_<os>.cpp)
void AttachParentConsole();

}  // namespace tovra
