#pragma once

#include <string>

#include "doctor/doctor.h"

namespace tovra::doctor {

// The report for a person: each port with what was checked, then the machine; every
// problem with the command that fixes it; the count at the end.
std::string ReportText(const DoctorReport& report);

// The same as one JSON document.
std::string ReportJson(const DoctorReport& report);

}  // namespace tovra::doctor
