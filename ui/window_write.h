#pragma once

// A Write All from the window, through the tool's one write path and into the ledger the
// command-line tool keeps: read the module, record, write, read back. It runs on a thread
// of its own, so that the window stays responsive while it waits for the module (and, for
// a ledger on another host, for the network).

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "fleet/module_session.h"
#include "fleet/port_writer.h"
#include "fleet/stop_source.h"
#include "ledger/ledger_choice.h"
#include "protocol/module_settings.h"

namespace tovra {

// "tovra-rf-tool <version>": the window as the ledger names it.
std::string WindowToolName();

struct WindowWriteRequest {
    std::string port;
    LineSettings line;
    ModuleSettings settings{};
    std::string stable_id;  // of the adapter behind the port, for restore and diff
    // The ledger it is recorded in: none given, so the environment's, as the command-line
    // tool chooses it (TOVRA_RF_LEDGER and TOVRA_RF_FLEET, else its default file).
    LedgerChoice ledger;
    // Instead of these settings, write back those the module had before its last write,
    // found in the ledger by its stable id as tovra-rf restore finds them, and record it
    // as a restore.
    bool restore = false;
};

struct WindowWriteOutcome {
    PortResult result;
    // The last step the write entered: Waiting (it never got the port), Reading, Writing
    // or Verifying. With result.state Failed, where it failed.
    PortState reached = PortState::Waiting;
    // That step ended without any reply from the module.
    bool timed_out = false;
    // The ledger could not be opened (then nothing was written to the module) or the
    // record could not be appended; why.
    std::string ledger_error;
    std::string ledger;                 // the ledger's name, as recorded in
    std::string fleet = kDefaultFleet;  // the fleet in it, for a database
    // A restore: the record whose settings from before were written back ("LEDGER#N") and
    // the time of its write; or, when the ledger holds no write of the module to undo,
    // nothing_to_restore (then nothing was written).
    std::string restored_from;
    std::string restored_time;
    bool nothing_to_restore = false;
};

// One write at a time. Done is called on the write's own thread, once, when it ends.
class WindowWriteJob {
  public:
    using Done = std::function<void(WindowWriteOutcome)>;

    WindowWriteJob() = default;
    ~WindowWriteJob();
    WindowWriteJob(const WindowWriteJob&) = delete;
    WindowWriteJob& operator=(const WindowWriteJob&) = delete;

    void Start(WindowWriteRequest request, Done done);
    // Ends the write's waits at once (a Write All already sent stays sent) and waits for
    // its thread to end.
    void Stop();
    // After Done was called: waits for the thread, which is ending.
    void Finish();
    bool Running() const { return thread_.joinable(); }

  private:
    std::unique_ptr<StopSource> stop_;
    std::thread thread_;
};

}  // namespace tovra
