#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

namespace tovra::testing {

// A file name in the test temp directory that no other test process uses at the same time
// (ctest runs the cases of one suite as parallel processes).
inline std::string UniqueTempPath(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return ::testing::TempDir() + "/tovra-" + std::to_string(stamp) + "-" +
           std::to_string(counter++) + "-" + name;
}

}  // namespace tovra::testing
