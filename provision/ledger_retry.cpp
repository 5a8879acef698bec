/*
 * Calls attempt until it returns without throwing LedgerUnreachable, and returns nothing then.
 * After each failure it waits kLedgerRetry between tries. It gives up with the latest failure text
 * when the wait returns true.
 */
#include "provision/ledger_retry.h"

#include "ledger/ledger_store.h"
#include "settings/iso_time.h"

namespace tovra {

std::optional<std::string> RetryLedger(const LedgerWait& wait, std::optional<std::string> failed,
                                       const std::function<void()>& attempt) {
    for (;;) {
        // A failure passed in by the caller also causes a wait before the first try.
        if (failed) {
            if (wait.stop.WaitFor(kLedgerRetry)) {
                return failed;
            }
            if (wait.trace != nullptr) {
                wait.trace->Note(UtcTimeOfDay(std::chrono::system_clock::now()) +
                                 " ledger: trying again\n");
            }
        }
        try {
            attempt();
            return std::nullopt;
        } catch (const LedgerUnreachable& e) {
            // Only LedgerUnreachable is caught; other exceptions leave the loop.
            failed = e.what();
            if (wait.lost) {
                wait.lost(*failed);
            }
        }
    }
}

}  // namespace tovra
