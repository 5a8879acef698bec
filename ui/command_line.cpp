/*
 * Turns the window program's arguments into a CommandLineAction and renders the text that action
 * prints. ParseWindowCommandLine reads the arguments left to right, taking --port and --lang
 * values through TakeValue. It stops at the first error, help or version request. OutputText then
 * picks the matching message, translated in the CommandLine context. ToErrorStream tells the
 * caller which texts are errors.
 */
#include "ui/command_line.h"

#include <QCoreApplication>
#include <QStringList>

#include "ui/language.h"

#ifndef TOVRA_VERSION
#error "TOVRA_VERSION must be defined by the build"
#endif

namespace tovra {

// The context the command line's texts are translated in.
class CommandLine {
    Q_DECLARE_TR_FUNCTIONS(tovra::CommandLine)
};

namespace {

QString LanguageList() {
    return WindowLanguages().join(QStringLiteral(", "));
}

// OPTION VALUE or OPTION=VALUE: the value, and whether the option was there.
bool TakeValue(const std::string& option, const std::vector<std::string>& arguments,
               std::size_t& at, std::string& value) {
    const std::string& argument = arguments[at];
    if (argument == option) {
        // In the separate form the next argument is consumed by advancing the caller's index, so
        // the loop skips it; at the end of the list the value is empty, which the caller treats as
        // missing.
        value = at + 1 < arguments.size() ? arguments[++at] : std::string();
        return true;
    }
    // rfind from position 0 tests only for a prefix: with option --lang, "--lang=de" yields "de",
    // "--lang=" yields an empty value, and "--language" does not match.
    if (argument.rfind(option + "=", 0) == 0) {
        value = argument.substr(option.size() + 1);
        return true;
    }
    return false;
}

// The text to print for the action, in the language installed.
QString OutputText(const CommandLineAction& action) {
    QString text;
    switch (action.text) {
        case CommandLineAction::Text::None:
            break;
        case CommandLineAction::Text::Help:
            //: The window program's --help. The options, commands and examples stay as
            //: they are; %1 is the list of languages, e.g. "en, de, zh_CN".
            text = CommandLine::tr(
                       "Usage: tovra-rf-tool [OPTIONS]\n"
                       "\n"
                       "Opens the TOVRA RF Tool window, for reading and writing the settings of "
                       "a LoRa radio\n"
                       "modem module on a serial port: pick the port, press Open, then Read All "
                       "or Write All.\n"
                       "\n"
                       "Options:\n"
                       "  -h, --help       Print this help and exit\n"
                       "  -v, --version    Print the version and exit\n"
                       "  --lang LANGUAGE  Show the window in LANGUAGE: %1\n"
                       "                   (default: the system's language, else English)\n"
                       "  --port PORT      Select PORT in the port list (default: the first)\n"
                       "\n"
                       "Qt's own options apply too, for example -platform offscreen or -style "
                       "Fusion.\n"
                       "The same work from a terminal or a script: tovra-rf (see tovra-rf "
                       "--help).\n")
                       .arg(LanguageList());
            break;
        case CommandLineAction::Text::Version:
            // Unlike the other texts, the version line is not passed through tr, so it reads the
            // same in every language.
            text = QStringLiteral("tovra-rf-tool %1\n").arg(QString::fromStdString(ToolVersion()));
            break;
        case CommandLineAction::Text::MissingLanguage:
            text =
                CommandLine::tr("tovra-rf-tool: --lang needs a language: %1\n").arg(LanguageList());
            break;
        case CommandLineAction::Text::MissingPort:
            text = CommandLine::tr(
                "tovra-rf-tool: --port needs a port, as the port list names "
                "it\n");
            break;
        case CommandLineAction::Text::UnknownLanguage:
            text = CommandLine::tr(
                       "tovra-rf-tool: the window does not speak '%1'; --lang takes "
                       "one of: %2\n")
                       .arg(QString::fromStdString(action.refused), LanguageList());
            break;
    }
    return text;
}

}  // namespace

std::string ToolVersion() {
    return TOVRA_VERSION;
}

CommandLineAction ParseWindowCommandLine(const std::vector<std::string>& arguments) {
    CommandLineAction action;
    // The first error, --help or --version returns at once, so any argument after it, including a
    // later error, is never examined.
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        std::string language;
        std::string port;
        // --port is tested before --help, so in "--port --help" the help flag is taken as the port
        // value and, starting with '-', is refused as MissingPort.
        if (TakeValue("--port", arguments, at, port)) {
            if (port.empty() || port.front() == '-') {
                // Fields in declaration order: run_window false, exit code 2, the error text, then
                // empty language, refused and port.
                return {false, 2, CommandLineAction::Text::MissingPort, {}, {}, {}};
            }
            action.port = port;
            continue;
        }
        if (TakeValue("--lang", arguments, at, language)) {
            if (language.empty() || language.front() == '-') {
                return {false, 2, CommandLineAction::Text::MissingLanguage, {}, {}, {}};
            }
            const QString matched = MatchLanguage({QString::fromStdString(language)});
            // An empty match means the window does not speak the language; the name as typed is
            // returned in refused for the message.
            if (matched.isEmpty()) {
                return {false, 2, CommandLineAction::Text::UnknownLanguage, {}, language, {}};
            }
            action.language = matched.toStdString();
            continue;
        }
        // Help and version keep any port or language read so far, and exit with code 0.
        if (argument == "-h" || argument == "--help" || argument == "-?") {
            action.run_window = false;
            action.text = CommandLineAction::Text::Help;
            return action;
        }
        if (argument == "-v" || argument == "--version") {
            action.run_window = false;
            action.text = CommandLineAction::Text::Version;
            return action;
        }
    }
    // Reached only when no help, version or error came up; arguments that matched nothing were
    // passed over and left for Qt.
    return action;
}

std::string CommandLineOutput(const CommandLineAction& action) {
    return OutputText(action).toStdString();
}

bool ToErrorStream(const CommandLineAction& action) {
    // Only the three refusal texts, the ones parsed with exit code 2, go to the error stream; help
    // and version do not.
    return action.text == CommandLineAction::Text::MissingLanguage ||
           action.text == CommandLineAction::Text::MissingPort ||
           action.text == CommandLineAction::Text::UnknownLanguage;
}

}  // namespace tovra
