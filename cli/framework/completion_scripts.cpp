// The bash, zsh and fish completion scripts of the tool, written from its option tree.
// Each script finds the subcommand the cursor is in from the words before it, then offers
// that subcommand's options and subcommands, or the values of the option just typed.

#include <map>

#include "cli/framework/completion_tree.h"

namespace tovra::cli {

namespace {

using Kind = ValueCompletion::Kind;

constexpr const char* kPortsCommand = "ports 2>/dev/null | awk 'NR > 1 { print $1 }'";

// A word in single quotes for bash and zsh.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// A word in single quotes for fish, where a backslash escapes ' and \ inside.
std::string FishQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "'";
}

std::string Words(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& w : words) {
        joined += (joined.empty() ? "" : " ") + w;
    }
    return joined;
}

// Case patterns as alternatives, one a line.
std::string Alternatives(const std::vector<std::string>& labels) {
    std::string joined;
    for (const std::string& label : labels) {
        joined += (joined.empty() ? "" : " |\\\n        ") + label;
    }
    return joined;
}

// "path|word" case labels that step into a subcommand, for the bash and zsh scripts.
std::string SubcommandSteps(const std::vector<CompletionCommand>& tree, const char* open,
                            const char* indent) {
    std::string text;
    for (const CompletionCommand& command : tree) {
        for (const std::string& sub : command.subcommands) {
            std::vector<std::string> path = command.path;
            path.push_back(sub);
            text += std::string(indent) + open + Quoted(JoinedPath(command.path) + "|" + sub) +
                    ") cmd=" + Quoted(JoinedPath(path)) + " ;;\n";
        }
    }
    return text;
}

// The labels ("path|--option") of every option, grouped by the value completion they
// share, so that each completion is written once.
std::map<std::string, std::vector<std::string>> LabelsByValue(
    const std::vector<CompletionCommand>& tree,
    std::string (*action)(const ValueCompletion& value)) {
    std::map<std::string, std::vector<std::string>> labels;
    for (const CompletionCommand& command : tree) {
        for (const CompletionOption& option : command.options) {
            if (!option.takes_value) {
                continue;
            }
            for (const std::string& name : option.names) {
                labels[action(option.value)].push_back(
                    Quoted(JoinedPath(command.path) + "|" + name));
            }
        }
    }
    return labels;
}

std::string BashValueAction(const ValueCompletion& value) {
    switch (value.kind) {
        case Kind::kWords:
            return "mapfile -t COMPREPLY < <(compgen -W " + Quoted(Words(value.words)) +
                   " -- \"$cur\")";
        case Kind::kPorts:
            return "mapfile -t COMPREPLY < <(compgen -W \"$(_tovra_rf_ports "
                   "\"${COMP_WORDS[0]}\")\" -- \"$cur\")";
        case Kind::kFiles:
            return "compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "
                   "\"$cur\")";
        case Kind::kPortsOrFiles:
            return "compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -W "
                   "\"$(_tovra_rf_ports \"${COMP_WORDS[0]}\")\" -- \"$cur\"; compgen -f -- "
                   "\"$cur\")";
        case Kind::kFree:
            break;
    }
    return ":";
}

std::string ZshValueAction(const ValueCompletion& value) {
    switch (value.kind) {
        case Kind::kWords:
            return "compadd -- " + Words(value.words);
        case Kind::kPorts:
            return "compadd -- ${(f)\"$(_tovra_rf_ports ${words[1]})\"}";
        case Kind::kFiles:
            return "_files";
        case Kind::kPortsOrFiles:
            return "compadd -- ${(f)\"$(_tovra_rf_ports ${words[1]})\"}; _files";
        case Kind::kFree:
            break;
    }
    return ":";
}

}  // namespace

std::string BashCompletion(const std::vector<CompletionCommand>& tree) {
    std::string s =
        "# bash completion for tovra-rf, written by `tovra-rf completion bash` from the tool's "
        "own options.\n\n"
        "_tovra_rf_ports() {\n    \"${1:-tovra-rf}\" " +
        std::string(kPortsCommand) +
        "\n}\n\n"
        "_tovra_rf() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local cmd='' word i\n"
        "    COMPREPLY=()\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        word=${COMP_WORDS[i]}\n"
        "        case \"$cmd|$word\" in\n" +
        SubcommandSteps(tree, "", "            ") +
        "        esac\n"
        "    done\n"
        "    case \"$cmd|$prev\" in\n";
    for (const auto& [action, labels] : LabelsByValue(tree, BashValueAction)) {
        s += "        " + Alternatives(labels) + ")\n            " + action +
             "\n            return ;;\n";
    }
    s += "    esac\n    local words=''\n    case \"$cmd\" in\n";
    for (const CompletionCommand& command : tree) {
        std::vector<std::string> words;
        for (const CompletionOption& option : command.options) {
            words.insert(words.end(), option.names.begin(), option.names.end());
        }
        words.insert(words.end(), command.subcommands.begin(), command.subcommands.end());
        s += "        " + Quoted(JoinedPath(command.path)) + ") words=" + Quoted(Words(words)) +
             " ;;\n";
    }
    s += "    esac\n    mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n";
    s += "    [[ $cur == -* ]] && return\n    case \"$cmd\" in\n";
    for (const CompletionCommand& command : tree) {
        for (const ValueCompletion& positional : command.positionals) {
            std::string action = BashValueAction(positional);
            const std::string assign = "mapfile -t COMPREPLY";
            if (const auto at = action.find(assign); at != std::string::npos) {
                action.replace(at, assign.size(), "mapfile -t -O \"${#COMPREPLY[@]}\" COMPREPLY");
            }
            s += "        " + Quoted(JoinedPath(command.path)) + ") " + action + " ;;\n";
        }
    }
    s += "    esac\n}\n\ncomplete -F _tovra_rf tovra-rf\n";
    return s;
}

std::string ZshCompletion(const std::vector<CompletionCommand>& tree) {
    std::string s =
        "#compdef tovra-rf\n"
        "# zsh completion for tovra-rf, written by `tovra-rf completion zsh` from the tool's "
        "own options.\n\n"
        "_tovra_rf_ports() {\n    ${1:-tovra-rf} " +
        std::string(kPortsCommand) +
        "\n}\n\n"
        "_tovra-rf() {\n"
        "    local cmd='' word prev=${words[CURRENT-1]} cur=${words[CURRENT]}\n"
        "    local -i i\n"
        "    for (( i = 2; i < CURRENT; i++ )); do\n"
        "        word=${words[i]}\n"
        "        case \"$cmd|$word\" in\n" +
        SubcommandSteps(tree, "(", "            ") +
        "        esac\n"
        "    done\n"
        "    case \"$cmd|$prev\" in\n";
    for (const auto& [action, labels] : LabelsByValue(tree, ZshValueAction)) {
        s += "        (" + Alternatives(labels) + ")\n            " + action +
             "\n            return ;;\n";
    }
    s += "    esac\n    local -a entries\n    case \"$cmd\" in\n";
    for (const CompletionCommand& command : tree) {
        std::vector<std::string> entries;
        for (const CompletionOption& option : command.options) {
            for (const std::string& name : option.names) {
                entries.push_back(Quoted(name + ":" + option.description));
            }
        }
        s += "        (" + Quoted(JoinedPath(command.path)) + ") entries=(" + Words(entries) + ")";
        if (!command.subcommands.empty()) {
            s += "\n            local -a subcommands=(";
            std::vector<std::string> subs;
            for (const std::string& sub : command.subcommands) {
                std::vector<std::string> path = command.path;
                path.push_back(sub);
                for (const CompletionCommand& c : tree) {
                    if (c.path == path) {
                        subs.push_back(Quoted(sub + ":" + c.description));
                    }
                }
            }
            s += Words(subs) + ")\n            _describe -t commands subcommand subcommands";
        }
        s += " ;;\n";
    }
    s += "    esac\n    _describe -t options option entries\n";
    s += "    [[ $cur == -* ]] && return\n    case \"$cmd\" in\n";
    for (const CompletionCommand& command : tree) {
        for (const ValueCompletion& positional : command.positionals) {
            s += "        (" + Quoted(JoinedPath(command.path)) + ") " +
                 ZshValueAction(positional) + " ;;\n";
        }
    }
    s += "    esac\n}\n\n_tovra-rf \"$@\"\n";
    return s;
}

std::string FishCompletion(const std::vector<CompletionCommand>& tree) {
    std::string s =
        "# fish completion for tovra-rf, written by `tovra-rf completion fish` from the tool's "
        "own options.\n\n"
        "# The subcommand the command line is in: \"\" for the tool itself, \"encode write-all\".\n"
        "function __tovra_rf_command\n"
        "    set -l cmd ''\n"
        "    for word in (commandline -opc)[2..-1]\n"
        "        switch \"$cmd|$word\"\n";
    for (const CompletionCommand& command : tree) {
        for (const std::string& sub : command.subcommands) {
            std::vector<std::string> path = command.path;
            path.push_back(sub);
            s += "            case " + FishQuoted(JoinedPath(command.path) + "|" + sub) +
                 "\n                set cmd " + FishQuoted(JoinedPath(path)) + "\n";
        }
    }
    s += "        end\n"
         "    end\n"
         "    echo $cmd\n"
         "end\n\n"
         "function __tovra_rf_in\n"
         "    set -l cmd (__tovra_rf_command)\n"
         "    test \"$cmd\" = \"$argv[1]\"\n"
         "end\n\n"
         "function __tovra_rf_ports\n"
         "    set -l tool (commandline -opc)[1]\n"
         "    $tool " +
         std::string(kPortsCommand) +
         "\nend\n\n"
         "complete -c tovra-rf -f\n";
    for (const CompletionCommand& command : tree) {
        const std::string in =
            " -n " + FishQuoted("__tovra_rf_in " + Quoted(JoinedPath(command.path)));
        for (const std::string& sub : command.subcommands) {
            std::vector<std::string> path = command.path;
            path.push_back(sub);
            std::string description;
            for (const CompletionCommand& c : tree) {
                if (c.path == path) {
                    description = c.description;
                }
            }
            s += "complete -c tovra-rf" + in + " -a " + FishQuoted(sub) + " -d " +
                 FishQuoted(description) + "\n";
        }
        for (const CompletionOption& option : command.options) {
            s += "complete -c tovra-rf" + in;
            for (const std::string& name : option.names) {
                s += (name.rfind("--", 0) == 0 ? " -l " : " -s ") +
                     name.substr(name.rfind("--", 0) == 0 ? 2 : 1);
            }
            if (option.takes_value) {
                switch (option.value.kind) {
                    case Kind::kWords:
                        s += " -x -a " + FishQuoted(Words(option.value.words));
                        break;
                    case Kind::kPorts:
                        s += " -x -a '(__tovra_rf_ports)'";
                        break;
                    case Kind::kFiles:
                        s += " -r -F";
                        break;
                    case Kind::kPortsOrFiles:
                        s += " -r -F -a '(__tovra_rf_ports)'";
                        break;
                    case Kind::kFree:
                        s += " -x";
                        break;
                }
            }
            s += " -d " + FishQuoted(option.description) + "\n";
        }
        for (const ValueCompletion& positional : command.positionals) {
            if (positional.kind == Kind::kWords) {
                s += "complete -c tovra-rf" + in + " -a " + FishQuoted(Words(positional.words)) +
                     "\n";
            } else if (positional.kind == Kind::kFiles) {
                s += "complete -c tovra-rf" + in + " -F\n";
            } else if (positional.kind == Kind::kPortsOrFiles) {
                s += "complete -c tovra-rf" + in + " -F -a '(__tovra_rf_ports)'\n";
            } else if (positional.kind == Kind::kPorts) {
                s += "complete -c tovra-rf" + in + " -a '(__tovra_rf_ports)'\n";
            }
        }
    }
    return s;
}

}  // namespace tovra::cli
