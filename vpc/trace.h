// Events of a run, as the host writes them out (JSON Lines).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vpc {

struct TraceNull {};
using TraceValue = std::variant<TraceNull, bool, int64_t, std::string, std::vector<int64_t>>;

struct TraceEvent {
    uint64_t tick = 0;  // BIOS ticks of virtual time since power-on
    std::string event;  // port, nmi, note, bell, echo, video-mode, failure, end, note-trace
    std::vector<std::pair<std::string, TraceValue>> fields;

    // Out of line: a variant moved into the vector where its alternative is
    // known draws GCC 12's false -Wmaybe-uninitialized (GCC bug 107138).
    void add(const char* name, TraceValue value);
};

using TraceSink = std::function<void(const TraceEvent&)>;

}  // namespace vpc
