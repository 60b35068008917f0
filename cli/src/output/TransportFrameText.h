#pragma once

// What `log` says of a transport frame itself, after its annotation:
//   TP.CM   ` ; BAM PGN 65226 (0xFECA) DM1, 14 bytes in 2 packets`
//           ` ; RTS PGN 61184 (0xEF00) PropA, 20 bytes in 3 packets, at most 3 per CTS`
//           ` ; CTS PGN 61184 (0xEF00) PropA, 2 packets from 1` (` ... hold` for none)
//           ` ; EndOfMsgAck PGN 61184 (0xEF00) PropA, 20 bytes in 3 packets`
//           ` ; Abort PGN 61184 (0xEF00) PropA: 3 (a time-out occurred ...) by the responder`
//   TP.DT   ` ; packet 1 of 2`, or what was wrong with it (j1939::Anomaly's text)
// and the same of ETP.CM (`ETP RTS`, `ETP CTS`, `DPO`, `ETP EndOfMsgAck`,
// `Abort`) and ETP.DT. Which end sent an abort, and a data packet's place,
// are the reassembler's (j1939::FrameRole), known once it has the frame.

#include <cstdint>
#include <span>

#include "text/OutputBuffer.h"
#include "varnock/PgnNameTable.h"
#include "varnock/j1939/Transport.h"

namespace varnock::cli {

// The PGN as ` PGN 65226 (0xFECA)` and its acronym, or its name where it has
// none (a number past 18 bits, which an announcement may carry, in decimal).
void AppendPgnAndName(OutputBuffer& out, std::uint32_t pgn, const PgnNameTable& names);

// The text of a transport frame (j1939::IsTransportId) with `data`.
void AppendTransportFrameText(OutputBuffer& out, std::uint32_t canId,
                              std::span<const std::uint8_t> data, const j1939::FrameRole& role,
                              const PgnNameTable& names);

}  // namespace varnock::cli
