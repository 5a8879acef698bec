// The tool's entry point: one window, its event loop, and nothing read or kept between runs.
// --help and --version are answered before the window system is touched.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/command_line.h"
#include "ui/exception_display.h"
#include "ui/main_form.h"

int main(int argc, char** argv) {
    const tovra::CommandLineAction action = tovra::ParseWindowCommandLine(
        std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (!action.run_window) {
        tovra::AttachParentConsole();
        std::fputs(action.output.c_str(), stdout);
        std::fflush(stdout);
        return action.exit_code;
    }
    tovra::TApplication application(argc, argv);
    try {
        tovra::TMainForm MainForm;
        MainForm.show();
        tovra::TApplication::exec();
    } catch (const std::exception& error) {
        tovra::ShowException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        tovra::ShowException(QString());
    }
    return 0;
}
