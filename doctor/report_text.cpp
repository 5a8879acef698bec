/*
 * Builds the plain-text report: a header with the user and login groups, one block per port
 * listing the findings whose subject equals that port's name, then a "This machine" block with
 * every other finding, then the problem count. Placement is by exact subject text, so a finding
 * reaches a port block only when its subject matches that port name character for character.
 */
#include <algorithm>
#include <set>

#include "doctor/report_output.h"

namespace tovra::doctor {

namespace {

constexpr std::size_t kLabelWidth = 9;  // "problem  "

void AddFinding(const Finding& finding, std::string& text) {
    std::string label = SeverityName(finding.severity);
    // Pads or cuts the severity name to nine columns so the checks line up; the fix line is
    // indented by the same width.
    label.resize(kLabelWidth, ' ');
    text += "  " + label + finding.check + ": " + finding.saw + "\n";
    if (!finding.fix.empty()) {
        text += "  " + std::string(kLabelWidth, ' ') + "fix: " + finding.fix + "\n";
    }
}

}  // namespace

std::string ReportText(const DoctorReport& report) {
    std::string text = "tovra-rf doctor for " + report.user + " (uid " +
                       std::to_string(report.uid) + "), groups in this login:";
    for (const std::string& group : report.login_groups) {
        text += " " + group;
    }
    text += "\n";

    std::set<std::string> port_names;
    for (const PortReport& port : report.ports) {
        port_names.insert(port.port.name);
        text += "\n" + port.port.name + "  " + port.port.description + "\n";
        for (const Finding& finding : report.findings) {
            if (finding.subject == port.port.name) {
                AddFinding(finding, text);
            }
        }
    }
    if (report.ports.empty()) {
        text += "\nNo serial ports found.\n";
    }
    text += "\nThis machine\n";
    for (const Finding& finding : report.findings) {
        // What is left, system findings and findings about paths that are not listed ports, goes
        // under "This machine".
        if (port_names.count(finding.subject) > 0) {
            continue;
        }
        Finding shown = finding;
        // A finding about some other path keeps its subject visible by putting it in front of saw.
        if (!shown.subject.empty()) {
            shown.saw = shown.subject + ": " + shown.saw;
        }
        AddFinding(shown, text);
    }
    const int problems = report.ProblemCount();
    text += "\n";
    if (problems == 0) {
        text += "No problems found.\n";
    } else {
        // One problem prints "1 problem found."; three print "3 problems found.".
        text += std::to_string(problems) + (problems == 1 ? " problem" : " problems") + " found.\n";
    }
    return text;
}

}  // namespace tovra::doctor
