// The report page's drawings: a failure's chip grid, a memory map with its
// bank edges and failure markers, and the run's timeline, as SVG.
#pragma once

#include <string>

#include "host/session/page_markup.h"
#include "host/session/page_model.h"
#include "host/session/session_record.h"

namespace host {
namespace page {

extern const char* const kMemoryTitles[3];

Markup gridSvg(const Grid& grid, int number);
// The memory's bar: green where tested, grey and hatched where not.
Markup mapSvg(const MapKind& kind, const SessionRecord& record, bool wide);
// Each section and each failure drawn for a short run; a long one as
// density: the kinds tested and the failures per stretch of machine time.
Markup timelineSvg(const SessionRecord& record);

}  // namespace page
}  // namespace host
