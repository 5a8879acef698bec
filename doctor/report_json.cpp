/*
 * Turns a DoctorReport into one JSON object holding the user, the ports, the findings, the problem
 * count and an error field that is null here. ordered_json keeps keys in the order they are
 * inserted, so the output follows the order built below. Port attributes, node details, a
 * finding's subject and its fix become null when empty, through OrNull, while check, saw and
 * holder names stay strings.
 */
#include <nlohmann/json.hpp>

#include "doctor/report_output.h"

namespace tovra::doctor {

namespace {
// What could not be found out is null, never "".
nlohmann::ordered_json OrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}
}  // namespace

std::string ReportJson(const DoctorReport& report) {
    // Built as an explicit array so that no ports gives [] rather than null; the same holds for
    // holders and findings.
    nlohmann::ordered_json ports = nlohmann::ordered_json::array();
    for (const PortReport& p : report.ports) {
        nlohmann::ordered_json holders = nlohmann::ordered_json::array();
        for (const ProcessInfo& process : p.holders) {
            holders.push_back({{"pid", process.pid}, {"name", process.name}});
        }
        ports.push_back({{"port", p.port.name},
                         {"description", OrNull(p.port.description)},
                         {"virtual", p.port.is_virtual},
                         {"vendor_id", OrNull(p.port.vendor_id)},
                         {"product_id", OrNull(p.port.product_id)},
                         {"serial_number", OrNull(p.port.serial_number)},
                         {"mode", OrNull(p.mode)},
                         {"owner", OrNull(p.owner)},
                         {"group", OrNull(p.group)},
                         {"held_by", holders}});
    }
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const Finding& f : report.findings) {
        findings.push_back({{"check", f.check},
                            {"severity", SeverityName(f.severity)},
                            {"subject", OrNull(f.subject)},
                            {"saw", f.saw},
                            {"fix", OrNull(f.fix)}});
    }
    // login_groups becomes an array of strings, empty when the list is.
    const nlohmann::ordered_json document{
        {"user", {{"name", report.user}, {"uid", report.uid}, {"groups", report.login_groups}}},
        {"ports", ports},
        {"findings", findings},
        {"problems", report.ProblemCount()},
        {"error", nullptr}};
    // Port and process names may hold any bytes; the output is always valid UTF-8.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace tovra::doctor
