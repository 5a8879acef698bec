#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovra::cli {

// What completes the value of an option (or a positional argument) with a given type name.
struct ValueCompletion {
    enum class Kind {
        kWords,         // one of words
        kPorts,         // a port name from `tovra-rf ports`
        kFiles,         // a file name
        kPortsOrFiles,  // either: a source of diff and pair
        kFree,          // anything (a number, an id): nothing to offer
    };
    Kind kind = Kind::kFree;
    std::vector<std::string> words;
};

// The completion for a type name ("PARITY", "PORT"); nothing for a type name nobody said
// how to complete, which makes the completion scripts refuse to be generated.
std::optional<ValueCompletion> CompletionForType(const std::string& type_name);

}  // namespace tovra::cli
