#include "fleet/node_id_plan.h"

#include <algorithm>
#include <utility>

namespace tovra {

namespace {

bool WriteSent(const nlohmann::json& r) {
    const auto sent = r.find("write_sent");
    return sent != r.end() && sent->is_boolean() && sent->get<bool>();
}

std::optional<std::uint16_t> NodeIdOf(const nlohmann::json& r) {
    const auto id = r.find("node_id");
    if (id == r.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(id->get<std::uint64_t>());
}

}  // namespace

NodeIdPlan::NodeIdPlan(std::uint16_t start, std::uint16_t step, const LedgerContents* ledger,
                       std::function<bool(std::uint16_t)> sendable)
    : next_(start), step_(std::max<std::uint16_t>(step, 1)), sendable_(std::move(sendable)) {
    if (ledger == nullptr) {
        return;
    }
    std::optional<std::uint32_t> last;
    for (const LedgerEntry& e : ledger->entries) {
        const auto id = NodeIdOf(e.record);
        if (!id || !WriteSent(e.record)) {
            continue;
        }
        used_.insert(*id);
        if (e.record.value("command", std::string()) == "provision") {
            last = std::max<std::uint32_t>(last.value_or(0), *id);
        }
    }
    if (last) {
        next_ = std::max<std::uint32_t>(next_, *last + step_);
    }
}

std::optional<std::uint16_t> NodeIdPlan::Find(std::uint32_t& next) const {
    while (next <= 65535) {
        const auto candidate = static_cast<std::uint16_t>(next);
        next += step_;
        if (used_.count(candidate) == 0 && (!sendable_ || sendable_(candidate))) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> NodeIdPlan::Peek() const {
    std::lock_guard lock(mutex_);
    if (!returned_.empty()) {
        return *returned_.begin();
    }
    std::uint32_t next = next_;
    return Find(next);
}

std::optional<std::uint16_t> NodeIdPlan::Take() {
    std::lock_guard lock(mutex_);
    if (!returned_.empty()) {
        const std::uint16_t id = *returned_.begin();
        returned_.erase(returned_.begin());
        return id;
    }
    const auto id = Find(next_);
    if (id) {
        used_.insert(*id);
    }
    return id;
}

void NodeIdPlan::Return(std::uint16_t id) {
    std::lock_guard lock(mutex_);
    returned_.insert(id);
}

}  // namespace tovra
