#include "cli/framework/usage_messages.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include <CLI/CLI.hpp>

#include "cli/framework/suggest.h"

namespace tovra::cli {

namespace {

// "encode write-all", or "" for the tool itself.
std::string CommandPath(const CLI::App& app) {
    std::string path;
    for (const CLI::App* a = &app; a->get_parent() != nullptr; a = a->get_parent()) {
        path = a->get_name() + (path.empty() ? "" : " " + path);
    }
    return path;
}

std::string HintFor(const CLI::App& app) {
    const std::string path = CommandPath(app);
    return path.empty() ? std::string(kListCommandsHint)
                        : "Run 'tovra-rf help " + path + "' for its options.";
}

// The command the words were for: the last one chosen, however deep.
const CLI::App& Chosen(const CLI::App& tool) {
    const CLI::App* app = &tool;
    for (auto subs = app->get_subcommands(); !subs.empty(); subs = app->get_subcommands()) {
        app = subs.back();
    }
    return *app;
}

std::vector<const CLI::App*> Visible(const CLI::App& app) {
    return app.get_subcommands(
        [](const CLI::App* sub) { return !sub->get_name().empty() && !sub->get_group().empty(); });
}

std::vector<std::string> CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : Visible(app)) {
        names.push_back(sub->get_name());
    }
    return names;
}

std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* opt : app.get_options()) {
        for (const std::string& l : opt->get_lnames()) {
            names.push_back("--" + l);
        }
        for (const std::string& s : opt->get_snames()) {
            names.push_back("-" + s);
        }
    }
    return names;
}

bool LooksLikeOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-' &&
           !(std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
}

// A word a user means as a port: a path, a Windows port name, a stable id, a network port.
bool LooksLikePort(const std::string& word) {
    const auto starts = [&](const char* prefix) { return word.rfind(prefix, 0) == 0; };
    const bool com = word.size() > 3 && (starts("COM") || starts("com")) &&
                     std::all_of(word.begin() + 3, word.end(),
                                 [](unsigned char c) { return std::isdigit(c) != 0; });
    return com || word.find('/') != std::string::npos || starts("virtual:") || starts("usb") ||
           starts("by-path:") || starts("rfc2217://") || starts("tcp://");
}

// "Serial port (...)" as the end of a sentence: "serial port (...)".
std::string Lowered(std::string text) {
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1]))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

const CLI::Option* FindOption(const CLI::App& app, const std::string& name) {
    for (const CLI::Option* opt : app.get_options()) {
        if (opt->check_name(name) ||
            (opt->get_positional() && opt->get_name(true, false) == name)) {
            return opt;
        }
    }
    return nullptr;
}

std::string UsageSentence(std::string text) {
    if (!text.empty() && text.back() != '.' && text.back() != '?') {
        text += '.';
    }
    return text;
}

std::string NameOf(const CLI::Option& opt) {
    return opt.get_positional() ? opt.get_name(true, false) : opt.get_name(false, true);
}

// "PORT: serial port (...).", to say what an option or argument takes.
std::string WhatItTakes(const CLI::Option& opt) {
    std::string text = opt.get_type_name() != NameOf(opt) ? opt.get_type_name() : "";
    if (!opt.get_description().empty()) {
        text += (text.empty() ? "" : ": ") + Lowered(opt.get_description());
    }
    return UsageSentence(text);
}

// The commands other than `app` that have an option of this name: "write and simulate".
std::string OthersWith(const CLI::App& app, const std::string& name) {
    const CLI::App* tool = &app;
    while (tool->get_parent() != nullptr) {
        tool = tool->get_parent();
    }
    std::vector<std::string> owners;
    std::vector<const CLI::App*> todo{tool};
    while (!todo.empty()) {
        const CLI::App* a = todo.back();
        todo.pop_back();
        if (a != &app && a->get_parent() != nullptr && FindOption(*a, name) != nullptr) {
            owners.push_back(CommandPath(*a));
        }
        for (const CLI::App* sub : Visible(*a)) {
            todo.push_back(sub);
        }
    }
    std::sort(owners.begin(), owners.end());
    std::string list;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == owners.size() ? " and " : ", ") + owners[i];
    }
    return list;
}

std::string NotACommand(const CLI::App& app, const std::string& word) {
    const std::string path = CommandPath(app);
    return "'" + word + "' is not " +
           (path.empty() ? std::string("a tovra-rf command") : "a command of " + path) + "." +
           DidYouMean(ClosestNames(word, CommandNames(app)));
}

std::string CommandWord(const CLI::App& app) {
    const std::string path = CommandPath(app);
    return path.empty() ? "tovra-rf" : path;
}

// A sentence for the error CLI11 raised when nothing was left over.
std::string Explain(const CLI::App& app, const CLI::ParseError& error) {
    const std::string what = error.what();
    std::smatch m;
    // "--port is required", "B is required", "A subcommand is required"
    static const std::regex required("^(.+) is required$");
    // "--port: 1 required PORT missing"
    static const std::regex missing("^(\\S+): \\d+ required \\S* ?missing$");
    // "--port: At Most 1 required but received 2"
    static const std::regex too_many("^(\\S+): At Most (\\d+) required but received \\d+$");
    if (std::regex_match(what, m, required)) {
        if (m[1] == "A subcommand") {
            std::string list;
            const std::vector<std::string> names = CommandNames(app);
            for (std::size_t i = 0; i < names.size(); ++i) {
                list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
            }
            return CommandWord(app) + " needs a command: " + list + ".";
        }
        if (const CLI::Option* opt = FindOption(app, m[1])) {
            return CommandWord(app) + " needs " + NameOf(*opt) + ", " + WhatItTakes(*opt);
        }
    }
    if (std::regex_match(what, m, missing)) {
        if (const CLI::Option* opt = FindOption(app, m[1])) {
            return NameOf(*opt) + " needs a value, " + WhatItTakes(*opt);
        }
    }
    if (std::regex_match(what, m, too_many)) {
        return std::string(m[1]) + " takes " +
               (m[2] == "1" ? "one value" : m[2].str() + " values") +
               "; give it again for another.";
    }
    return UsageSentence(what);
}

}  // namespace

UsageProblem DescribeParseError(const CLI::App& tool, const CLI::ParseError& error) {
    const CLI::App& app = Chosen(tool);
    UsageProblem problem;
    problem.command = &app;
    problem.hint = HintFor(app);
    const std::vector<std::string> left_over = tool.remaining(true);
    if (left_over.empty()) {
        problem.message = Explain(app, error);
        return problem;
    }
    const std::string& word = left_over.front();
    if (LooksLikeOption(word)) {
        const std::string name = word.substr(0, word.find('='));
        const std::string path = CommandPath(app);
        problem.message = (path.empty() ? "" : path + ": ") + "unknown option '" + name + "'." +
                          DidYouMean(ClosestNames(name, OptionNames(app)));
        if (const std::string others = OthersWith(app, name); !others.empty()) {
            problem.message +=
                " " + others +
                (others.find(" and ") == std::string::npos ? " takes it." : " take it.");
        }
        return problem;
    }
    if (!Visible(app).empty()) {
        problem.message = NotACommand(app, word);
        return problem;
    }
    const auto positionals =
        app.get_options([](const CLI::Option* opt) { return opt->get_positional(); });
    if (positionals.empty() && app.get_option_no_throw("--port") != nullptr &&
        LooksLikePort(word)) {
        // pair and link-test take their ports bare; the commands with --port do not.
        problem.message = CommandWord(app) + " takes a port only after --port: give --port " +
                          word + " (a word on its own is not taken).";
    } else if (positionals.empty()) {
        problem.message = CommandWord(app) + " takes no arguments besides its options: '" + word +
                          "' is one too many.";
    } else {
        std::string names;
        for (const CLI::Option* opt : positionals) {
            names += (names.empty() ? "" : " ") + opt->get_name(true, false);
        }
        problem.message =
            CommandWord(app) + " takes " + names + ": '" + word + "' is one too many.";
    }
    return problem;
}

HelpTopic FindHelpTopic(const CLI::App& tool, const std::vector<std::string>& words) {
    HelpTopic topic;
    const CLI::App* app = &tool;
    topic.name = tool.get_name();
    for (const std::string& word : words) {
        const CLI::App* next = nullptr;
        for (const CLI::App* sub : Visible(*app)) {
            if (sub->get_name() == word) {
                next = sub;
            }
        }
        if (next == nullptr) {
            topic.error = NotACommand(*app, word) + "\n" + HintFor(*app);
            return topic;
        }
        app = next;
        topic.name += " " + word;
    }
    topic.app = app;
    return topic;
}

}  // namespace tovra::cli
