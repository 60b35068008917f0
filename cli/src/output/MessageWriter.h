#pragma once

// What `messages` writes: one record per J1939 message, in the order the
// messages complete (analysis/J1939Messages.h), for those that pass the
// filter (which applies to the message: its PGN, source and destination).
//
// Text, one line per message:
//   truck.log:2  000.005001  can0  pri 6 PGN 65247 (0xFEDF) SA 0x00 (0) DA global  EEC3  [8]
//   8AA0287D7DFFFFF5 truck.log:140-212  000.297948  can0  BAM PGN 65226 (0xFECA) SA 0x00 (0) DA
//   global  DM1  [14] 43FFBF...
//       ; MIL on, RSL off, AWL off, PL not available; SPN 191 FMI 9 (abnormal update rate) OC 8;
//       ...
//   truck.log:140-300  001.000000  can0  BAM PGN 65226 (0xFECA) ...  [14] incomplete: time-out
// The file and line of the frame that completed or ended the message (a
// transported one's first line before it), its time and interface ("-" when
// there is none), the kind ("pri N" for a single frame, "BAM", "RTS/CTS",
// "ETP"), the PGN, addresses and the PGN's acronym (or its name where it has
// none), the length and data, and the decoding (output/Decoded.h).
//
// JSON Lines, every key in every record, in this order: file, line,
// start_line, time, seconds (as `log` writes them: see LogWriter.h),
// iface, priority (null for a transported message), pgn, name, sa, da (null
// for a message to all that has no destination), len (the announced size of
// an incomplete message), data (null when incomplete), transport ("single",
// "bam", "cmdt", "etp"), complete, reason (null when complete), decoded
// (output/Decoded.h; null when the message is of no decoded kind).
//
// CSV: a header row with those names, then a row per message; decoded is
// the JSON object's text in one field.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/Filter.h"
#include "analysis/J1939Messages.h"
#include "output/IdTextCache.h"
#include "output/RecordText.h"
#include "output/Records.h"
#include "text/Format.h"
#include "text/OutputBuffer.h"
#include "varnock/PgnNameTable.h"
#include "varnock/j1939/Transport.h"

namespace varnock::cli {

namespace dbc {
class Catalog;
}
class SignalAnnotator;

namespace dbc {
struct Message;
}

class MessageWriter {
public:
    static constexpr bool kKeepsEndTimes = true;

    // All four outlive the writer; `names` must be filled.
    MessageWriter(OutputBuffer& out, OutputStyle style, const PgnNameTable& names,
                  const FrameFilter& filter);

    // The CSV header.
    void Begin();

    bool Wants(std::uint32_t) const noexcept { return true; }
    void BeginInput(std::string_view name);
    void Message(const j1939::Message& message, const MessageClock& clock);

    ~MessageWriter();
    // The signals of the messages the DBC files know: in `decoded` (JSON and
    // CSV: its members "message" and "signals", SignalAnnotation.h) and after
    // the text line's decoding. The catalog is sealed and outlives the writer.
    void UseDbc(const dbc::Catalog& catalog);

private:
    bool Matches(const j1939::Message& message) const noexcept;
    // The identifier's text for a single-frame message.
    std::string_view IdText(const j1939::Message& message);
    void WriteText(const j1939::Message& message, const MessageClock& clock);
    void WriteJson(const j1939::Message& message, const MessageClock& clock);
    void WriteCsv(const j1939::Message& message, const MessageClock& clock);
    // The record's start, at `p` in room reserved for a record.
    char* PutPrefix(char* p);
    // A complete message's DBC message, or null.
    const dbc::Message* DbcMessage(const j1939::Message& message) const;
    // The DBC files that name SPNs, or null without --dbc.
    const dbc::Catalog* SpnNames() const noexcept;
    // `decoded` with the DBC message's members, or as it is without one.
    void AppendDecoded(OutputBuffer& out, const j1939::Message& message,
                       const dbc::Message* dbcMessage);
    void AppendSignalsText(const j1939::Message& message);

    OutputBuffer& out_;
    OutputStyle style_;
    const PgnNameTable& names_;
    const FrameFilter& filter_;
    bool filtering_;
    std::string prefix_;  // text: the file and ':'; JSON: {"file":"...","line":; CSV: the file
                          // field and ','
    IdTextCache idTexts_;
    std::string decoded_;  // CSV: the decoded object's JSON
    LineNumberText line_;  // messages come mostly one per line
    OutputBuffer decodedOut_;
    std::unique_ptr<SignalAnnotator> signals_;  // with --dbc
    std::string merged_;                        // a decoded object before its DBC members
};

}  // namespace varnock::cli
