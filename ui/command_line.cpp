#include "ui/command_line.h"

#ifndef TOVRA_VERSION
#error "TOVRA_VERSION must be defined by the build"
#endif

namespace tovra {

namespace {

constexpr const char* kHelp =
    "Usage: tovra-rf-tool [OPTIONS]\n"
    "\n"
    "Opens the TOVRA RF Tool window, for reading and writing the settings of a LoRa radio\n"
    "modem module on a serial port: pick the port, press Open, then Read All or Write All.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print this help and exit\n"
    "  -v, --version  Print the version and exit\n"
    "\n"
    "Qt's own options apply too, for example -platform offscreen or -style Fusion.\n"
    "The same work from a terminal or a script: tovra-rf (see tovra-rf --help).\n";

}  // namespace

std::string ToolVersion() {
    return TOVRA_VERSION;
}

CommandLineAction ParseWindowCommandLine(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "-h" || argument == "--help" || argument == "-?") {
            return {false, 0, kHelp};
        }
        if (argument == "-v" || argument == "--version") {
            return {false, 0, "tovra-rf-tool " + ToolVersion() + "\n"};
        }
    }
    return {};
}

}  // namespace tovra
