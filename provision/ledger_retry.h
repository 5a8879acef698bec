#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "fleet/diagnostics.h"
#include "fleet/stop_source.h"

namespace tovra {

// How often a station tries a ledger out of reach again.
inline constexpr std::chrono::milliseconds kLedgerRetry{2000};

// How a station waits for a ledger out of reach (a database down or cut off): it holds the
// modules back, never the other way round.
struct LedgerWait {
    const StopSource& stop;  // ends the wait
    // With --trace: each try again is noted here ("14:03:22.417Z ledger: trying again").
    Diagnostics* trace = nullptr;
    // Told why, each time a try finds the ledger out of reach.
    std::function<void(const std::string& why)> lost = {};
};

// Runs `attempt` until it goes through without LedgerUnreachable, every kLedgerRetry, or
// until the stop is requested. `failed`: why a try the caller made already found the ledger
// out of reach (the first try then waits); nothing to try at once. Any other error of
// `attempt` goes to the caller. Nothing once the attempt went through; why the ledger was
// out of reach last, when stopped first.
std::optional<std::string> RetryLedger(const LedgerWait& wait, std::optional<std::string> failed,
                                       const std::function<void()>& attempt);

}  // namespace tovra
