#include "cli/provision_station.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "cli/cli.h"
#include "cli/ledger_options.h"
#include "cli/line_detect.h"
#include "cli/settings_view.h"
#include "cli/write_report.h"
#include "fleet/module_session.h"
#include "fleet/recorded_write.h"
#include "serial/port_identity.h"

namespace tovra::cli {

struct ProvisionStation::Worker {
    std::thread thread;
    std::atomic<bool> done{false};
};

ProvisionStation::ProvisionStation(const StationPlan& plan, RunContext& ctx, LedgerWriter& ledger,
                                   NodeIdPlan& node_ids, std::set<std::string> seen)
    : plan_(plan), ctx_(ctx), ledger_(ledger), node_ids_(node_ids), seen_(std::move(seen)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_read_ = fds[0];
        wake_write_ = fds[1];
    }
}

ProvisionStation::~ProvisionStation() {
    for (const auto& w : workers_) {
        if (w->thread.joinable()) {
            w->thread.join();
        }
    }
    for (const int fd : {wake_read_, wake_write_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

int ProvisionStation::Run(std::vector<std::unique_ptr<PortEventSource>> sources,
                          const std::vector<std::string>& present) {
    if (wake_read_ < 0) {
        ctx_.console.Error("provision: cannot make a pipe");
        return kExitDevice;
    }
    present_.insert(present.begin(), present.end());
    const int wake = wake_write_;
    const StopSource::Subscription on_stop(ctx_.stop, [wake] {
        const char byte = 's';
        [[maybe_unused]] const ssize_t n = ::write(wake, &byte, 1);
    });
    while (!ctx_.stop.Requested()) {
        std::vector<pollfd> fds{{wake_read_, POLLIN, 0}};
        for (const auto& s : sources) {
            fds.push_back({s->Fd(), POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;  // EINTR
        }
        char drain[64];
        while (::read(wake_read_, drain, sizeof drain) > 0) {
        }
        JoinFinished();
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if ((fds[i + 1].revents & POLLIN) == 0) {
                continue;
            }
            for (const PortEvent& e : sources[i]->Take()) {
                if (e.kind == PortEvent::Kind::Removed) {
                    present_.erase(e.port);
                } else if (present_.insert(e.port).second && !ctx_.stop.Requested()) {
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
    ctx_.console.Out(Summary());
    return kExitOk;
}

void ProvisionStation::Start(const std::string& port) {
    const std::string stable_id = StableIdOfPort(port, ListPorts());
    bool seen_before = false;
    {
        std::lock_guard lock(mutex_);
        seen_before = !seen_.insert(stable_id).second;
    }
    auto worker = std::make_unique<Worker>();
    Worker* w = worker.get();
    try {
        w->thread = std::thread([this, w, port, stable_id, seen_before] {
            Provision(port, stable_id, seen_before);
            w->done = true;
            const char byte = 'w';
            [[maybe_unused]] const ssize_t n = ::write(wake_write_, &byte, 1);
        });
    } catch (const std::system_error&) {
        ctx_.console.Error(port + ": not provisioned: no thread could be started for it");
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

void ProvisionStation::Provision(const std::string& port, const std::string& stable_id,
                                 bool seen_before) {
    WritePlan write = plan_.write;
    PortResult result;
    result.port = port;
    bool ready = true;
    ProgressBoard* const board = plan_.progress;
    if (board != nullptr && plan_.detect) {
        board->Step(port, "detecting speed and parity");
    }
    if (plan_.detect) {
        ModuleSession session(port, ctx_.console, write.port.trace, ctx_.stop);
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
            result.state = ctx_.stop.Requested() ? PortState::Interrupted : PortState::Failed;
        }
    }
    if (ready) {
        result.node_id = node_ids_.Take();
        if (!result.node_id) {
            result.state = PortState::Failed;
            result.error = "no node id left (the next one would pass 65535)";
            ready = false;
        }
    }
    if (ready) {
        write.change.node_id = result.node_id;
        std::string error;
        if (!WriteRecorded(write, CommandHooks(ctx_, false, false, board), result, &ledger_,
                           RecordedAs{CommandLineToolName(), "provision", stable_id, seen_before},
                           error)) {
            ctx_.console.Error(port + ": not recorded in the ledger: " + error);
        }
        if (!result.write_sent) {
            node_ids_.Return(*result.node_id);  // no module got it
        }
    } else {
        RecordAttempt(&ledger_, Attempt{"provision", stable_id, result, seen_before}, ctx_.console);
        if (board != nullptr) {
            board->Done(port, false);
        }
    }

    std::string outcome = result.Ok()                              ? "ok"
                          : result.state == PortState::Interrupted ? result.error
                                                                   : "failed: " + result.error;
    if (seen_before) {
        outcome += " (seen before)";
    }
    const std::string node = result.node_id && (result.write_sent || result.Ok())
                                 ? std::to_string(*result.node_id)
                                 : "-";
    ctx_.console.Out(port + "  " + stable_id + "  node id " + node + "  " + outcome + "\n");
    std::lock_guard lock(mutex_);
    if (result.Ok()) {
        ++ok_;
        given_.push_back(*result.node_id);
    } else if (result.state == PortState::Interrupted) {
        ++interrupted_;
    } else {
        ++failed_;
    }
}

std::string ProvisionStation::Summary() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint16_t> given = given_;
    std::sort(given.begin(), given.end());
    std::string ids;
    for (std::size_t i = 0; i < given.size(); ++i) {
        ids += (i == 0 ? "" : ", ") + std::to_string(given[i]);
    }
    return "Stopped. " + std::to_string(ok_) + " ok, " + std::to_string(failed_) + " failed" +
           (interrupted_ > 0 ? ", " + std::to_string(interrupted_) + " interrupted" : "") +
           ". Node ids given: " + (ids.empty() ? "none" : ids) + ".\n";
}

}  // namespace tovra::cli
