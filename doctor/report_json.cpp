#include <nlohmann/json.hpp>

#include "doctor/report_output.h"

namespace tovra::doctor {

std::string ReportJson(const DoctorReport& report) {
    nlohmann::ordered_json ports = nlohmann::ordered_json::array();
    for (const PortReport& p : report.ports) {
        nlohmann::ordered_json holders = nlohmann::ordered_json::array();
        for (const ProcessInfo& process : p.holders) {
            holders.push_back({{"pid", process.pid}, {"name", process.name}});
        }
        ports.push_back({{"name", p.port.name},
                         {"description", p.port.description},
                         {"virtual", p.port.is_virtual},
                         {"vendor_id", p.port.vendor_id},
                         {"product_id", p.port.product_id},
                         {"serial_number", p.port.serial_number},
                         {"mode", p.mode},
                         {"owner", p.owner},
                         {"group", p.group},
                         {"held_by", holders}});
    }
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const Finding& f : report.findings) {
        findings.push_back({{"check", f.check},
                            {"severity", SeverityName(f.severity)},
                            {"subject", f.subject},
                            {"saw", f.saw},
                            {"fix", f.fix}});
    }
    const nlohmann::ordered_json document{
        {"user", {{"name", report.user}, {"uid", report.uid}, {"groups", report.login_groups}}},
        {"ports", ports},
        {"findings", findings},
        {"problems", report.ProblemCount()}};
    return document.dump(2) + "\n";
}

}  // namespace tovra::doctor
