/*
 * Appends fields to a trace event in call order.
 */
#include "vpc/trace.h"

namespace vpc {

void TraceEvent::add(const char* name, TraceValue value) {
    // A repeated name adds a second entry; name must not be null.
    fields.emplace_back(name, std::move(value));
}

}  // namespace vpc
