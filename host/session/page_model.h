// The report page's model: what each failure marks on the board's chips and
// on the memory maps, from the facts the program's notes gave in numbers and
// the program's own bank rules (state/bank_geometry.h). The page draws it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/session/session_record.h"
#include "vpc/machine_config.h"

namespace host {
namespace page {

// The program's bit table is one byte wide on the 8088's bus, two on the others.
bool wideBus(const vpc::MachineConfig& config);
// 0 base, 1 expanded, 2 extended; -1 for another name.
int memoryIndex(const std::string& name);

struct FailingBit {
    int byte;  // 0 the word's low byte (at the address), 1 its high byte
    int bit;
};
// The bits the table marks, high byte and high bit first.
std::vector<FailingBit> failingBits(const SessionFailure& f);

enum class Mark { none, failing, suspect };
struct Cell {
    std::string label, detail;
    bool parity = false;
    Mark mark = Mark::none;
};
struct GridRow {
    std::string title;
    std::vector<Cell> cells;
    bool holdsFailure = false;
};
struct Grid {
    std::vector<GridRow> rows;
    bool otherHardware = false;
    // A fault of the board, not of a chip: the part to check, and no chip marked.
    std::string boardFault, boardPart;
    bool boardRows = false;  // the rows are the board's banks, one of them the failure's
    std::string caption;     // what the rows are
    std::string none;        // why there is no grid
};
// The chips of a failure: the chosen board's banks, else the bank the report
// named; none when the report names a fault of the board instead.
Grid gridFor(const SessionFailure& f, const vpc::MachineConfig& config);
// The labels a grid marks failing and suspect, in the grid's order (a label
// that stands in two rows, as a parity chip's, twice).
void markedChips(const Grid& grid, std::vector<std::string>& failing, std::vector<std::string>& suspect);
// "marked as failing: D3, P; one of these: ...", for the grid's text alternative.
std::string markedText(const Grid& grid);

// One memory of the machine as a map, in bytes.
struct MapKind {
    int memory;
    uint64_t low, high;
};
std::vector<MapKind> mapKinds(const vpc::MachineConfig& config);
// Bank boundaries inside [low, high): the board's own rows, else banks by
// chip size as the reports count them.
std::vector<uint64_t> bankBoundaries(const MapKind& kind, const SessionRecord::Settings& settings, bool wide);
// Where a failure marks the map: its address, or for expanded memory and a
// parity sample the bank the report named. False: not on this map.
bool markerSpan(const SessionFailure& f, const MapKind& kind, uint64_t& from, uint64_t& to);

// A map's failure markers at x = left + width x (address - low) / (high - low):
// those closer than markerWidth share one, which counts them all.
struct MapCluster {
    double x, right;  // of its first and last failure
    uint64_t from;    // the first one's address
    std::vector<const SessionFailure*> failures;
    long long reports = 0;
    std::vector<std::pair<double, double>> spans;  // x and width of each bank-wide marker
};
std::vector<MapCluster> mapClusters(const MapKind& kind, const SessionRecord& record, double left,
                                    double width, double markerWidth);

}  // namespace page
}  // namespace host
