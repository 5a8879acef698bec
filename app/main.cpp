// The tool's entry point: one window, its event loop, and nothing read or kept between runs.
// --help, --version and a refused --lang are answered before the window system is touched,
// in the window's language.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "ui/application.h"
#include "ui/command_line.h"
#include "ui/exception_display.h"
#include "ui/language.h"
#include "ui/main_form.h"

namespace {

// Says on the error stream what of the translation could not be loaded.
void ReportProblems(const tovra::WindowTranslation& translation) {
    for (const QString& problem : translation.Problems()) {
        tovra::PrintText(stderr, "tovra-rf-tool: " + problem.toStdString() + "\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const tovra::CommandLineAction action = tovra::ParseWindowCommandLine(
        std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    const QString language = tovra::ChooseLanguage(QString::fromStdString(action.language));
    if (!action.run_window) {
        tovra::AttachParentConsole();
        // No window system: a core application is enough for the translations.
        const QCoreApplication core(argc, argv);
        const tovra::WindowTranslation translation(language, tovra::TranslationDirectories());
        tovra::PrintText(tovra::ToErrorStream(action) ? stderr : stdout,
                         tovra::CommandLineOutput(action));
        return action.exit_code;
    }
    tovra::TApplication application(argc, argv);
    const tovra::WindowTranslation translation(language, tovra::TranslationDirectories());
    ReportProblems(translation);
    try {
        tovra::TMainForm MainForm;
        MainForm.SelectAtStart(QString::fromStdString(action.port));
        MainForm.show();
        tovra::TApplication::exec();
    } catch (const std::exception& error) {
        tovra::ShowException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        tovra::ShowException(QString());
    }
    return 0;
}
