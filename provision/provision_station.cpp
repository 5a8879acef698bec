#include "provision/provision_station.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "detect/line_detect.h"
#include "fleet/module_session.h"
#include "fleet/name_hash.h"
#include "fleet/recorded_write.h"
#include "provision/ledger_retry.h"
#include "serial/port_identity.h"

namespace tovra {

struct ProvisionStation::Worker {
    std::thread thread;
    std::atomic<bool> done{false};
};

std::string AppearanceOf(const std::string& port) {
    struct stat link {};
    struct stat device {};
    std::string facts = port;
    if (::lstat(port.c_str(), &link) == 0 && ::stat(port.c_str(), &device) == 0) {
        // A new link, or a new device node, each time it is plugged in.
        for (const auto n :
             {static_cast<long long>(link.st_dev), static_cast<long long>(link.st_ino),
              static_cast<long long>(link.st_ctim.tv_sec),
              static_cast<long long>(link.st_ctim.tv_nsec), static_cast<long long>(device.st_rdev),
              static_cast<long long>(device.st_ino), static_cast<long long>(device.st_ctim.tv_sec),
              static_cast<long long>(device.st_ctim.tv_nsec)}) {
            facts += ':';
            facts += std::to_string(n);
        }
    }
    // Short in the ledger, and the same for every station.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(NameHash(facts)));
    return text;
}

ProvisionStation::ProvisionStation(const StationPlan& plan, const StationHooks& hooks,
                                   LedgerStore& ledger, FleetState& fleet,
                                   const NodeIdPlan& node_ids)
    : plan_(plan), hooks_(hooks), ledger_(ledger), fleet_(fleet), node_ids_(node_ids) {
    wake_.Open();
}

ProvisionStation::~ProvisionStation() {
    for (const auto& w : workers_) {
        if (w->thread.joinable()) {
            w->thread.join();
        }
    }
}

std::optional<StationTally> ProvisionStation::Run(
    std::vector<std::unique_ptr<PortEventSource>> sources,
    const std::vector<std::string>& present) {
    if (!wake_.Valid()) {
        return std::nullopt;
    }
    const StopSource& stop = hooks_.write.stop;
    present_.insert(present.begin(), present.end());
    const StopSource::Subscription on_stop(stop, [this] { wake_.Raise(); });
    while (!stop.Requested()) {
        std::vector<pollfd> fds{{wake_.Fd(), POLLIN, 0}};
        for (const auto& s : sources) {
            fds.push_back({s->Fd(), POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;  // EINTR
        }
        wake_.Lower();
        JoinFinished();
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if ((fds[i + 1].revents & POLLIN) == 0) {
                continue;
            }
            for (const PortEvent& e : sources[i]->Take()) {
                if (e.kind == PortEvent::Kind::Removed) {
                    present_.erase(e.port);
                } else if (present_.insert(e.port).second && !stop.Requested()) {
                    Start(e.port);
                }
            }
        }
    }
    // Stopped: every wait of the modules in progress ends now.
    for (const auto& w : workers_) {
        w->thread.join();
    }
    workers_.clear();
    std::lock_guard lock(mutex_);
    return tally_;
}

void ProvisionStation::Start(const std::string& port) {
    // Taken now, while the port is there as it was when it appeared.
    const std::string appearance = AppearanceOf(port);
    const std::vector<PortInfo> listed = ListPorts();
    const std::string stable_id = StableIdOfPort(port, listed);
    const bool module_identity = StableIdNamesTheAdapter(port, listed);
    auto worker = std::make_unique<Worker>();
    Worker* w = worker.get();
    try {
        w->thread = std::thread([this, w, port, stable_id, appearance, module_identity] {
            Provision(port, stable_id, appearance, module_identity);
            w->done = true;
            wake_.Raise();
        });
    } catch (const std::system_error&) {
        hooks_.warning(port + ": not provisioned: no thread could be started for it");
        return;
    }
    workers_.push_back(std::move(worker));
}

void ProvisionStation::JoinFinished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void ProvisionStation::LedgerLost(const std::string& why) {
    std::lock_guard lock(mutex_);
    if (!ledger_lost_) {
        ledger_lost_ = true;
        hooks_.ledger_lost(why);
    }
}

void ProvisionStation::LedgerBack() {
    std::lock_guard lock(mutex_);
    if (ledger_lost_) {
        ledger_lost_ = false;
        hooks_.ledger_back();
    }
}

void ProvisionStation::Provision(const std::string& port, const std::string& stable_id,
                                 const std::string& appearance, bool module_identity) {
    ProvisionedModule done;
    done.port = port;
    done.stable_id = stable_id;
    PortResult& result = done.result;
    result.port = port;
    RecordedAs as{plan_.tool, "provision", stable_id};
    const StopSource& stop = hooks_.write.stop;

    // The module and its node id are this station's before the port is opened.
    // A ledger out of reach (a database) holds the module back, never the other way round:
    // the station says so once, tries again every few seconds, and carries on when it is
    // back (or gives up when stopped). One that refuses (a full disk) fails the module.
    Claim claim;
    std::optional<std::string> why_not;  // why the ledger reserved no node id
    PortState ended = PortState::Interrupted;
    try {
        const LedgerWait wait{stop, plan_.write.port.trace ? &hooks_.write.diagnostics : nullptr,
                              [this](const std::string& why) { LedgerLost(why); }};
        why_not = RetryLedger(wait, std::nullopt, [&] {
            claim = ClaimModule(ledger_, fleet_, node_ids_,
                                {as, port, appearance, module_identity, {}}, hooks_.warning);
        });
    } catch (const LedgerError& e) {
        why_not = e.what();
        ended = PortState::Failed;
    }
    if (why_not) {
        result.state = ended;
        result.error =
            "nothing was written: the ledger cannot reserve a node id (" + *why_not + ")";
        Report(done);
        return;
    }
    LedgerBack();
    done.seen_before = claim.seen_before;
    if (claim.kind == Claim::Kind::Elsewhere || claim.kind == Claim::Kind::Busy) {
        // Left untouched: whoever holds it writes it and records the outcome.
        done.elsewhere = true;
        done.held_by = claim.held_by;
        done.held_since = claim.held_since;
        Report(done);
        return;
    }
    if (claim.kind == Claim::Kind::NoneLeft) {
        result.state = PortState::Failed;
        result.error = node_ids_.NoneLeft();
        Report(done);
        return;
    }
    as.attempt = claim.attempt;
    as.seen_before = claim.seen_before;
    result.node_id = claim.node_id;

    WritePlan write = plan_.write;
    write.change.node_id = claim.node_id;
    bool ready = true;
    const auto& progress = hooks_.write.progress;
    if (plan_.detect) {
        if (progress) {
            progress(result, "detecting speed and parity");
        }
        ModuleSession session(port, hooks_.write.diagnostics, write.port.trace, stop);
        if (!session.Open(write.port.line, write.port.timeout)) {
            result.error = "cannot open: " + session.OpenError();
            ready = false;
        } else {
            const DetectOutcome found = DetectLine(session, write.port.line, std::nullopt);
            if (found.line) {
                write.port.line = *found.line;
            } else {
                result.error =
                    "detecting: " + (found.error.empty() ? std::string("no answer at any speed "
                                                                       "and parity")
                                                         : found.error);
                ready = false;
            }
        }
        if (!ready) {
            result.state = stop.Requested() ? PortState::Interrupted : PortState::Failed;
        }
    }
    std::string error;
    if (ready) {
        if (!WriteRecorded(write, hooks_.write, result, &ledger_, as, error)) {
            hooks_.warning(port + ": the outcome is not in the ledger: " + error);
        }
    } else {
        // The claim ends here; its node id is free again.
        try {
            ledger_.Append(OutcomeRecord(as, claim.attempt, result, false));
        } catch (const LedgerError& e) {
            hooks_.warning(port + ": the outcome is not in the ledger: " + e.what());
        }
        if (progress) {
            progress(result, {});  // its end
        }
    }
    if (result.write_sent || result.Ok()) {
        done.node_id = result.node_id;
    }
    Report(done);
}

void ProvisionStation::Report(const ProvisionedModule& done) {
    hooks_.module(done);
    const PortResult& r = done.result;
    std::lock_guard lock(mutex_);
    if (done.elsewhere) {
        ++tally_.elsewhere;
    } else if (r.Ok()) {
        ++tally_.ok;
        tally_.given.push_back(*r.node_id);
    } else {
        if (r.state == PortState::Interrupted) {
            ++tally_.interrupted;
        } else {
            ++tally_.failed;
        }
        if (done.node_id) {
            tally_.unverified.push_back(*done.node_id);
        }
    }
}

}  // namespace tovra
