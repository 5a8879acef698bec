#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "support/temp_path.h"

namespace tovra::cli {

using testing::UniqueTempPath;

struct CliResult {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs tovra-rf in-process as if its output went to this terminal.
inline CliResult RunToolOn(const Terminal& terminal, const std::vector<std::string>& args,
                           const std::string& input = "",
                           std::function<void(const std::string&)> before_verify = {}) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    CliResult r;
    r.code = RunCli(args, CliIo{in, out, err, std::move(before_verify), nullptr, terminal});
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Runs tovra-rf in-process with the given standard input, its output going to files.
inline CliResult RunTool(const std::vector<std::string>& args, const std::string& input = "",
                         std::function<void(const std::string&)> before_verify = {}) {
    return RunToolOn(Terminal{}, args, input, std::move(before_verify));
}

}  // namespace tovra::cli
