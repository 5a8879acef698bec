#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// An instant to the microsecond, UTC.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// "2025-03-01T10:04:05.123Z": how the ledger writes times, UTC with milliseconds.
std::string UtcTimestamp(std::chrono::system_clock::time_point t);

// "10:04:05.123Z": the time of day of UtcTimestamp alone, as trace lines give it.
std::string UtcTimeOfDay(std::chrono::system_clock::time_point t);

// An ISO 8601 (RFC 3339) date and time with its offset: 2025-03-01T10:04:05Z,
// 2025-03-01T12:04:05+02:00, 2025-03-01T10:04:05.123456Z, 2025-03-01T10:04Z. The offset is
// Z or +HH:MM, -HH:MM, +HHMM, +HH; fractions of a second have any number of digits (kept
// to the microsecond, cut rather than rounded). Nothing for any other text, a date that
// does not exist, or a year outside 0001 to 9999.
std::optional<Instant> ParseInstant(std::string_view text);

}  // namespace tovra
