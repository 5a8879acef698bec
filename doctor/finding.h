#pragma once

#include <string>

namespace tovra::doctor {

enum class Severity { kOk, kNote, kProblem };

// One thing a check saw: what it looked at, what it saw and, for a problem, the command
// that fixes it.
struct Finding {
    std::string check;  // "access", "modemmanager", ...
    Severity severity = Severity::kOk;
    std::string subject;  // the port, or empty for the whole system
    std::string saw;
    std::string fix;
};

const char* SeverityName(Severity severity);

}  // namespace tovra::doctor
