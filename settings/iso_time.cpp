#include "settings/iso_time.h"

#include <cstdio>

namespace tovra {

namespace {

// Reads exactly n digits at text[at]; advances at.
std::optional<int> Digits(std::string_view text, std::size_t& at, std::size_t n) {
    if (at + n > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    at += n;
    return value;
}

bool Take(std::string_view text, std::size_t& at, char c) {
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

// The offset at text[at] to the end, in minutes east of UTC.
std::optional<int> Offset(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return std::nullopt;
    }
    if (text[at] == 'Z' || text[at] == 'z') {
        return at + 1 == text.size() ? std::optional<int>(0) : std::nullopt;
    }
    if (text[at] != '+' && text[at] != '-') {
        return std::nullopt;
    }
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    const auto hours = Digits(text, at, 2);
    if (!hours || *hours > 23) {
        return std::nullopt;
    }
    int minutes = 0;
    if (at < text.size()) {
        Take(text, at, ':');  // +HH:MM or +HHMM
        const auto m = Digits(text, at, 2);
        if (!m || *m > 59 || at != text.size()) {
            return std::nullopt;
        }
        minutes = *m;
    }
    return sign * (*hours * 60 + minutes);
}

}  // namespace

std::string UtcTimestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const year_month_day date(floor<days>(t));
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text + UtcTimeOfDay(t);
}

std::string UtcTimeOfDay(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    const hh_mm_ss time(ms - floor<days>(ms));
    char text[24];
    std::snprintf(
        text, sizeof text, "%02ld:%02ld:%02ld.%03ldZ", static_cast<long>(time.hours().count()),
        static_cast<long>(time.minutes().count()), static_cast<long>(time.seconds().count()),
        static_cast<long>(time.subseconds().count()));
    return text;
}

std::optional<Instant> ParseInstant(std::string_view text) {
    using namespace std::chrono;
    std::size_t at = 0;
    const auto y = Digits(text, at, 4);
    if (!y || !Take(text, at, '-')) {
        return std::nullopt;
    }
    const auto mo = Digits(text, at, 2);
    if (!mo || !Take(text, at, '-')) {
        return std::nullopt;
    }
    const auto d = Digits(text, at, 2);
    if (!d || !(Take(text, at, 'T') || Take(text, at, 't'))) {
        return std::nullopt;
    }
    const auto h = Digits(text, at, 2);
    if (!h || !Take(text, at, ':')) {
        return std::nullopt;
    }
    const auto mi = Digits(text, at, 2);
    if (!mi) {
        return std::nullopt;
    }
    int s = 0;
    long long micros = 0;
    if (Take(text, at, ':')) {
        const auto sec = Digits(text, at, 2);
        if (!sec) {
            return std::nullopt;
        }
        s = *sec;
        if (Take(text, at, '.') || Take(text, at, ',')) {
            std::size_t digits = 0;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                if (digits < 6) {
                    micros = micros * 10 + (text[at] - '0');
                }
                ++digits;
                ++at;
            }
            if (digits == 0) {
                return std::nullopt;
            }
            for (std::size_t i = digits; i < 6; ++i) {
                micros *= 10;
            }
        }
    }
    const auto offset = Offset(text, at);
    if (!offset) {
        return std::nullopt;
    }
    const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)),
                              day(static_cast<unsigned>(*d))};
    if (*y < 1 || !date.ok() || *h > 23 || *mi > 59 || s > 59) {
        return std::nullopt;
    }
    const sys_days day_start(date);
    return time_point_cast<microseconds>(day_start) + hours(*h) + minutes(*mi) + seconds(s) +
           microseconds(micros) - minutes(*offset);
}

}  // namespace tovra
