#pragma once

// The window's own command line: --help, --version, --lang and --port, answered before any window
// system is touched, so that they work without a display.

#include <cstdio>
#include <string>
#include <vector>

namespace tovra {

// The tool's version, as the build sets it ("1.0.0").
std::string ToolVersion();

struct CommandLineAction {
    // What the program prints instead of opening the window, if anything.
    enum class Text {
        None,             // the window opens
        Help,             // --help
        Version,          // --version
        MissingLanguage,  // --lang without a language
        UnknownLanguage,  // --lang with one the window does not speak (refused)
        MissingPort,      // --port without a port
    };
    bool run_window = true;  // false: print CommandLineOutput and exit with exit_code
    int exit_code = 0;
    Text text = Text::None;
    std::string language;  // --lang's, as WindowLanguages() names it; empty: the system's
    std::string refused;   // the language --lang named that the window does not speak
    std::string port;      // --port's: the port to select at the start; empty: the first
};

// What the arguments after the program's name ask for. Only the window's own options are
// taken here; Qt's (-platform, -style, ...) and anything else are left to Qt, as before.
CommandLineAction ParseWindowCommandLine(const std::vector<std::string>& arguments);

// The text to print for the action, in the language installed; empty when the window opens.
// Errors go to the error stream (ToErrorStream).
std::string CommandLineOutput(const CommandLineAction& action);
bool ToErrorStream(const CommandLineAction& action);

// Lets what is printed reach the console the program was started from: a Windows program
// without a console of its own attaches to its parent's, unless its output is redirected
// already. Nothing to do elsewhere. (console_<os>.cpp)
void AttachParentConsole();

// Prints UTF-8 text on stream: on a Windows console as the characters themselves, whatever
// its code page; elsewhere as it is. (console_<os>.cpp)
void PrintText(std::FILE* stream, const std::string& utf8);

}  // namespace tovra
