#pragma once

// What `dbc` writes about DBC files: a row per message, or a row per signal.
//
// Messages, JSON keys in order: id (8 hex digits for an extended identifier,
// 3 for a standard one), j1939, pgn (null for a message that is no J1939
// message), name, len, signals (how many), sender (null for none).
//
// Signals: message, id, signal, long_name, start, length, order ("little" or
// "big"), signed, type ("integer", "float32" or "float64"), factor, offset,
// min, max, unit, spn, mux ("M", "mN", "mNM" or null), values (how many
// value descriptions).
//
// Text: the same in aligned columns under a header row; the layout as the
// DBC writes it (`24|16@1+`).

#include "dbc/DbcCatalog.h"
#include "output/Records.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {

void WriteDbcMessages(OutputBuffer& out, OutputStyle style, const dbc::Catalog& catalog);
void WriteDbcSignals(OutputBuffer& out, OutputStyle style, const dbc::Catalog& catalog);

}  // namespace varnock::cli
