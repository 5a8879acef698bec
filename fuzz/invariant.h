#pragma once

// What a fuzz target does when an invariant breaks: say which and where, then abort, so that
// libFuzzer keeps the input and the replay main fails.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace tovra::fuzz {

[[noreturn]] inline void Fail(const char* what, std::size_t at) {
    std::fprintf(stderr, "invariant broken at byte %zu: %s\n", at, what);
    std::abort();
}

}  // namespace tovra::fuzz
