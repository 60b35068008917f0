#pragma once

// The members of the page's data object, each written by one piece of
// report/: Page.cpp puts them together.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/ReportPass.h"
#include "analysis/Summary.h"
#include "dbc/DbcCatalog.h"
#include "report/Json.h"
#include "report/Page.h"
#include "varnock/PgnNameTable.h"

namespace varnock::cli::report {

// "version", "command", "inputs", "times", "counts", "dbc".
void WriteOverview(Json& json, ReportPass& pass, const PageSettings& settings,
                   const dbc::Catalog* catalog);

// "summary", "nodes", "dtcs" (and "<name>_left_out"), "transport".
void WriteTables(Json& json, ReportPass& pass, std::span<const SummaryBuilder::Row* const> rows,
                 const PgnNameTable& names);

// "grid", "buses", "heard", "faults" on the grid as it is.
void WriteTimelines(Json& json, ReportPass& pass, const dbc::Catalog* catalog);

// "charts" and "constants" on the grid as it is.
void WriteSignals(Json& json, ReportPass& pass);

// Where a log's time is a wall-clock time (since 1970, after 1973): that
// time in UTC, "2021-10-15 01:54:44.935 UTC"; else empty.
std::string WallClockText(double seconds);

}  // namespace varnock::cli::report
