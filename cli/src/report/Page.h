#pragma once

// `report`'s page: one HTML file with its data, script and style inline,
// that loads nothing (a Content-Security-Policy forbids it) and opens from
// a file:// address. The data is one JSON object, which the page's script
// (page.js) draws: the overview, the tables of `summary`, `nodes` and `dtcs`
// (their rows as those subcommands write them with --json), the bus load,
// the timelines and the signal charts.
//
// Size: each table holds at most kMaxTableBytes of rows (the rest are left
// out and counted on the page); the timelines and signal series together at
// most kMaxTimelineBytes, for which the time grid's buckets are made wider
// as often as it takes. With the script, the style and the overview, the
// page stays under 10 MB whatever the input.

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/ReportPass.h"
#include "dbc/DbcCatalog.h"
#include "text/OutputBuffer.h"
#include "varnock/PgnNameTable.h"

namespace varnock::cli::report {

inline constexpr std::size_t kMaxTableBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxTimelineBytes = std::size_t{9} << 19;  // 4.5 MiB

struct PageSettings {
    std::string CommandLine;  // as the page shows it
    std::vector<std::string> DbcFiles;
    bool SignalsChosen = false;  // --signal or --message given
};

// Ends the pass (the aggregates' last input) and writes the page.
void WritePage(OutputBuffer& out, ReportPass& pass, const PageSettings& settings,
               const PgnNameTable& names, const dbc::Catalog* catalog);

}  // namespace varnock::cli::report
