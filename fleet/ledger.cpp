#include "fleet/ledger.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fleet/input_error.h"
#include "fleet/json_text.h"
#include "fleet/local_system.h"
#include "fleet/settings_fields.h"

#ifndef TOVRA_VERSION
#error "TOVRA_VERSION must be defined by the build"
#endif

namespace tovra {

std::string DefaultLedgerPath() {
    const std::string state = StateHome();
    if (state.empty()) {
        return {};
    }
    return (std::filesystem::path(state) / "tovra-rf" / "ledger.jsonl").string();
}

std::string CommandLineToolName() {
    return std::string("tovra-rf ") + TOVRA_VERSION;
}

std::string UtcTimestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    const auto day = floor<days>(ms);
    const year_month_day date(day);
    const hh_mm_ss time(ms - day);
    char text[40];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
        static_cast<long>(time.seconds().count()), static_cast<long>(time.subseconds().count()));
    return text;
}

nlohmann::ordered_json LedgerRecord(const Attempt& a) {
    const PortResult& r = a.result;
    const bool interrupted = r.state == PortState::Interrupted;
    nlohmann::ordered_json j{
        {"time", UtcTimestamp(std::chrono::system_clock::now())},
        {"host", HostName()},
        {"tool", a.tool},
        {"command", a.command},
        {"port", r.port},
        {"stable_id", a.stable_id},
    };
    // A node id counts as given once a Write All carrying it went out.
    j["node_id"] = r.node_id && r.write_sent ? nlohmann::ordered_json(*r.node_id) : nullptr;
    j["result"] = r.Ok() ? "ok" : interrupted ? "interrupted" : "failed";
    j["reason"] = r.Ok() ? (r.state == PortState::Verified ? "written and verified"
                                                           : "written (not verified)")
                         : r.error;
    j["write_sent"] = r.write_sent;
    if (a.seen_before) {
        j["seen_before"] = *a.seen_before;
    }
    j["before"] = r.have_settings ? SettingsJson(r.read) : nullptr;
    j["after"] = r.have_after ? SettingsJson(r.after) : nullptr;
    return j;
}

bool LedgerWriter::Open(const std::string& path) {
    path_ = path;
    return file_.Open(path);
}

bool LedgerWriter::Append(const nlohmann::ordered_json& record) {
    return file_.Append(JsonText(record) + "\n");
}

LedgerContents ReadLedger(const std::string& path) {
    LedgerContents contents;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return contents;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw InputError("cannot read the ledger " + path);
    }
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        const bool whole = !in.eof();  // getline stopped at a line end
        if (line.empty()) {
            continue;
        }
        if (!whole) {
            contents.warnings.push_back(path + ":" + std::to_string(number) +
                                        ": passing over a partial last line (" +
                                        std::to_string(line.size()) +
                                        " bytes): a record still being written, or one a "
                                        "crash cut short");
            break;
        }
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) {
            contents.warnings.push_back(path + ":" + std::to_string(number) +
                                        ": passing over a line that is not a ledger record");
            continue;
        }
        contents.entries.push_back({number, std::move(record)});
    }
    if (in.bad()) {
        throw InputError("cannot read the ledger " + path);
    }
    return contents;
}

}  // namespace tovra
