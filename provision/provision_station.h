#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <functional>
#include <optional>

#include "fleet/fleet_state.h"
#include "fleet/node_id_plan.h"
#include "fleet/port_writer.h"
#include "ledger/ledger_store.h"
#include "provision/port_events.h"
#include "serial/posix_stop_signal.h"

namespace tovra {

// What a station did, for its summary.
struct StationTally {
    std::vector<std::uint16_t> given;  // node ids of the modules written and verified
    // Node ids a Write All carried to a module that was not verified afterwards: the module
    // may hold it.
    std::vector<std::uint16_t> unverified;
    unsigned ok = 0;
    unsigned failed = 0;
    unsigned interrupted = 0;
    unsigned elsewhere = 0;  // left to other stations
};

struct StationPlan {
    WritePlan write;  // the line, time-out and the profile; the node id comes per module
    bool detect = false;
    std::string tool;  // the station's tool as the ledger names it: "tovra-rf 1.0.0"
};

// What became of one module, for its line and the summary.
struct ProvisionedModule {
    std::string port;
    std::string stable_id;
    std::optional<std::uint16_t> node_id;  // given: a Write All carrying it went out
    bool seen_before = false;
    bool elsewhere = false;  // another station took it
    std::string held_by;     // another station is writing the module
    std::string held_since;
    PortResult result;
};

// What a station tells its front end as it goes, from the modules' threads: each must be
// safe to call from any thread.
struct StationHooks {
    // Each module's write; its stop ends the station, its diagnostics take the trace, and
    // its progress hears the steps ("detecting speed and parity", then the write's).
    WriteHooks write;
    std::function<void(const ProvisionedModule&)> module;  // a module came to its end
    // Something the user should know that ends no module: records passed over, a port no
    // thread could be started for, an outcome the ledger did not take.
    std::function<void(const std::string&)> warning;
    // The ledger went out of reach (told once until it is back), or came back.
    std::function<void(const std::string& why)> ledger_lost;
    std::function<void()> ledger_back;
};

// The provisioning loop: waits for ports to appear, and writes the profile with the next
// node id to each new one on a thread of its own, so that modules plugged in together are
// provisioned together. Before a port is opened the station claims it in the ledger, with
// its node id, under the ledger's lock: another station that saw the same port appear, or
// that sees the same module (by a stable id that names it everywhere) while this one
// writes it, leaves it alone, and no node id is handed out twice. A port present when it starts, or
// still present after its module was provisioned, is left alone; one that goes away and
// comes back is new. Runs until the stop of hooks.write is requested, then waits for the
// modules in progress (their waits end at once). What it does goes to hooks; printing it
// is the front end's.
class ProvisionStation {
  public:
    // fleet: what the ledger held when the station started.
    ProvisionStation(const StationPlan& plan, const StationHooks& hooks, LedgerStore& ledger,
                     FleetState& fleet, const NodeIdPlan& node_ids);
    ~ProvisionStation();
    ProvisionStation(const ProvisionStation&) = delete;
    ProvisionStation& operator=(const ProvisionStation&) = delete;

    // present: the ports there at the start. What the station did; nothing when it cannot
    // wait at all (no pipe could be made).
    std::optional<StationTally> Run(std::vector<std::unique_ptr<PortEventSource>> sources,
                                    const std::vector<std::string>& present);

  private:
    struct Worker;
    void Start(const std::string& port);
    void Provision(const std::string& port, const std::string& stable_id,
                   const std::string& appearance, bool module_identity);
    void Report(const ProvisionedModule& done);
    void JoinFinished();
    // The ledger went away (said once until it is back) or came back.
    void LedgerLost(const std::string& why);
    void LedgerBack();

    const StationPlan& plan_;
    const StationHooks& hooks_;
    LedgerStore& ledger_;
    FleetState& fleet_;
    const NodeIdPlan& node_ids_;
    std::set<std::string> present_;  // ports taken, or there from the start, not yet gone

    mutable std::mutex mutex_;  // guards what the workers update below
    StationTally tally_;
    bool ledger_lost_ = false;

    PosixStopSignal wake_;  // raised when a worker ends or the run is stopped
    std::vector<std::unique_ptr<Worker>> workers_;
};

// What tells one plugging-in of a port from the next: the same for every station that
// sees it, different each time the adapter (or the simulated module's link) comes back.
std::string AppearanceOf(const std::string& port);

}  // namespace tovra
