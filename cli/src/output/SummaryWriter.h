#pragma once

// `summary`'s rows (analysis/Summary.h) in the three styles:
//
//   text  an aligned table with a heading: numbers to the right, texts to the
//         left, "-" for a value unknown, the PGN's name last
//   JSON  one object per row: iface, pgn, sa, transport, frames, incomplete
//         (transport sessions that ended without their message), name, das,
//         first, last, first_seconds, last_seconds (`log`'s seconds of the
//         first and last frame), period_ms, period_min_ms, period_max_ms,
//         went_back
//   CSV   the same as columns, after a header row

#include <span>

#include "analysis/Summary.h"
#include "output/Records.h"
#include "text/OutputBuffer.h"
#include "varnock/PgnNameTable.h"

namespace varnock::cli {

// `rows` of `summary` in the order given.
void WriteSummary(OutputBuffer& out, OutputStyle style, const SummaryBuilder& summary,
                  std::span<const SummaryBuilder::Row* const> rows, const PgnNameTable& names);

}  // namespace varnock::cli
