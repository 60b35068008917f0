#pragma once

// What `log` writes for each line of its inputs.
//
// Text: every line once, in order, byte for byte with its own ending; a line
// holding a 29-bit frame gets its decoding appended before the ending,
//   ` ; pri 3 PGN 61444 (0xF004) SA 0x00 (0) DA global  Electronic Engine Controller 1`,
// an 11-bit or error frame a short note. With a filter, only the matching
// frames' lines are written, and the lines whose notes are of a message the
// filter keeps (TransportNotes.h).
//
// JSON Lines and CSV: one record for each 29-bit data, remote or FD frame
// that passes the filter, nothing for other lines. Its last member, `seconds`,
// is the frame's time as a number on its input's axis (TimeAxis.h): seconds
// since 1970 where the log gives an absolute time, else since the log's
// start; null (an empty CSV field) for a frame without a time. A time that is
// already the number as written (candump's, an ASC file's without a date
// line) is copied, leading zeros dropped; any other is written with the
// decimals of the time as written (a TRC's milliseconds three more), at
// least 6 and at most 9.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/Filter.h"
#include "analysis/TimeAxis.h"
#include "analysis/TransportAnomalies.h"
#include "logs/Input.h"
#include "logs/LogLine.h"
#include "output/IdTextCache.h"
#include "output/RecordText.h"
#include "output/Records.h"
#include "output/TransportNotes.h"
#include "text/Format.h"
#include "text/OutputBuffer.h"
#include "varnock/PgnNameTable.h"

namespace varnock::cli {

namespace dbc {
class Catalog;
}
class SignalAnnotator;

class LogWriter {
public:
    // `names` must be filled; all four outlive the writer.
    LogWriter(OutputBuffer& out, OutputStyle style, const PgnNameTable& names,
              const FrameFilter& filter);

    // The CSV header.
    void Begin();
    // `name` is the input as the user gave it, "-" for standard input.
    void BeginInput(std::string_view name);
    // Line `number` (from 1) of the input, and what it was recognised as.
    void Line(const InputLine& line, std::uint64_t number, const LogLine& recognised);
    // A piece of a line too long to be read whole: no frame.
    void Piece(const InputLine& line, std::uint64_t number);
    // Whether the lines' text is written out (a binary log's frames are
    // given theirs only then).
    bool WantsLineText() const noexcept { return style_ == OutputStyle::Text; }

    ~LogWriter();
    // Text only: after a frame's annotation, the signals of a frame the DBC
    // files know (SignalAnnotation.h). The catalog is sealed and outlives
    // the writer.
    void UseDbc(const dbc::Catalog& catalog);
    // Text only: counts the transport anomalies (TransportAnomalies.h) of
    // the frames the notes are fed; `anomalies` outlives the writer.
    void UseAnomalies(TransportAnomalies& anomalies) noexcept {
        anomalies_ = &anomalies;
        notes_.UseAnomalies(anomalies);
    }

private:
    std::string_view IdText(std::uint32_t canId);
    void WriteText(const InputLine& line, const CanFrame& frame);
    // The same with the J1939 notes of the messages the frame completes or
    // ends; a frame the filter does not keep is written only with a note.
    void WriteTextWithNotes(const InputLine& line, std::uint64_t number, const LogLine& recognised,
                            bool kept);
    // Any frame's line with the signals the DBC files give it.
    void WriteTextWithSignals(const InputLine& line, std::uint64_t number,
                              const LogLine& recognised);
    void WriteJson(std::uint64_t number, const LogLine& line);
    void WriteCsv(std::uint64_t number, const LogLine& line);
    // The frame's `seconds` at `p` in room reserved for a record: a JSON
    // number or null, or a CSV field.
    char* PutSeconds(char* p, const LogLine& line);
    char* PutOtherSeconds(char* p, const LogLine& line);

    OutputBuffer& out_;
    OutputStyle style_;
    const PgnNameTable& names_;
    const FrameFilter& filter_;
    bool filtering_;
    std::string filePrefix_;  // JSON: {"file":"...","line":   CSV: the file field and a comma
    IdTextCache idTexts_;
    TimeAxis axis_{true};
    TransportNotes notes_;
    std::unique_ptr<SignalAnnotator> signals_;  // with --dbc
    TransportAnomalies* anomalies_ = nullptr;
    LineNumberText lineNumber_;
};

}  // namespace varnock::cli
