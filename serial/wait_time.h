#pragma once

#include <chrono>
#include <string>

namespace tovra {

// What is left of a wait until deadline, in whole milliseconds for poll() and
// WaitForMultipleObjects: 0 once it has passed, at most 2^30 (about 12 days) so that it
// fits every OS's argument.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline);

// A time as messages give it, in seconds without trailing zeros: "3", "0.25", "1.5".
std::string SecondsText(std::chrono::milliseconds time);

}  // namespace tovra
