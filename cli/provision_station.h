#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/port_events.h"
#include "cli/progress_board.h"
#include "fleet/ledger.h"
#include "fleet/node_id_plan.h"
#include "fleet/port_writer.h"

namespace tovra::cli {

struct StationPlan {
    WritePlan write;  // the line, time-out and the profile; the node id comes per module
    bool detect = false;
    ProgressBoard* progress = nullptr;  // on a terminal, the station's one progress line
};

// The provisioning loop: waits for ports to appear, and writes the profile with the next
// node id to each new one on a thread of its own, so that modules plugged in together are
// provisioned together. A port present when it starts, or still present after its
// module was provisioned, is left alone; one that goes away and comes back is new. Runs
// until the run's stop is requested, then waits for the modules in progress (their
// waits end at once) and prints the summary.
class ProvisionStation {
  public:
    ProvisionStation(const StationPlan& plan, RunContext& ctx, LedgerWriter& ledger,
                     NodeIdPlan& node_ids, std::set<std::string> seen);
    ~ProvisionStation();
    ProvisionStation(const ProvisionStation&) = delete;
    ProvisionStation& operator=(const ProvisionStation&) = delete;

    // present: the ports there at the start. Returns the exit code.
    int Run(std::vector<std::unique_ptr<PortEventSource>> sources,
            const std::vector<std::string>& present);

  private:
    struct Worker;
    void Start(const std::string& port);
    void Provision(const std::string& port, const std::string& stable_id, bool seen_before);
    void JoinFinished();
    std::string Summary() const;

    const StationPlan& plan_;
    RunContext& ctx_;
    LedgerWriter& ledger_;
    NodeIdPlan& node_ids_;
    std::set<std::string> present_;  // ports taken, or there from the start, not yet gone

    mutable std::mutex mutex_;  // guards what the workers update below
    std::set<std::string> seen_;
    std::vector<std::uint16_t> given_;
    unsigned ok_ = 0;
    unsigned failed_ = 0;
    unsigned interrupted_ = 0;

    int wake_read_ = -1;  // a byte arrives when a worker ends or the run is stopped
    int wake_write_ = -1;
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace tovra::cli
