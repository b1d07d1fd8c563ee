// The report page (--report): one self-contained HTML file with the
// machine, the verdict, a memory map per kind, the chip grid of every
// failure and the run's timeline, written from the session record that the
// log is written from.
#pragma once

#include <string>

#include "host/session/session_record.h"
#include "vpc/machine_config.h"

namespace host {

std::string reportPage(const SessionRecord& record, const vpc::MachineConfig& config);

}  // namespace host
