#pragma once

// What `signals` writes: a row for each signal the DBC files decode from the
// log's frames, in the log's order, a frame's signals in their file's order.
// Frames of the transport protocols (TP, ETP) are decoded as frames of their
// own where a DBC defines them, and the messages they carry once reassembled
// (j1939/Transport.h), as the frame that completes them.
//
//   JSON Lines  {"file":..,"line":..,"time":..,"seconds":..,"iface":..,"sa":..,"pgn":..,
//               "message":..,"signal":..,"value":..,"unit":..,"text":..,"raw":..,"status":..}
//   CSV         the same columns, under a header row
//   text        1634254884.935497  can1  0x00  EEC1  EngineSpeed   1233.875 rpm
//
// `time`, `seconds` and `iface` are as `log` writes them; `sa` and `pgn` are
// null for an 11-bit frame. `signal` is the long name where the DBC gives one
// (SystemSignalLongSymbol). `value` is null unless `status` is "ok"; `text`
// is the value description, or null; `raw` the raw integer or the float.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Filter.h"
#include "analysis/TimeAxis.h"
#include "dbc/DbcCatalog.h"
#include "dbc/SignalDecoder.h"
#include "logs/Input.h"
#include "logs/LogLine.h"
#include "output/Records.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {

// Which signals are written: those whose message name matches any of
// `Messages` and whose name or long name matches any of `Signals` (shell
// wildcards, fnmatch(3)); an empty list matches all.
struct SignalSelection {
    std::vector<std::string> Messages;
    std::vector<std::string> Signals;
};

class SignalWriter final {
public:
    // All four outlive the writer; the catalog is sealed.
    SignalWriter(OutputBuffer& out, OutputStyle style, const dbc::Catalog& catalog,
                 const FrameFilter& filter, const SignalSelection& selection);
    ~SignalWriter();
    SignalWriter(const SignalWriter&) = delete;
    SignalWriter& operator=(const SignalWriter&) = delete;

    // The CSV header.
    void Begin();
    void BeginInput(std::string_view name);
    void Line(const InputLine& line, std::uint64_t number, const LogLine& recognised);
    void Piece(const InputLine&, std::uint64_t) {}
    // Whether the rows of a frame line owe nothing to the lines before it,
    // for a writer that is given some of a log's lines (SplitInputs.h): no
    // frame of the transport protocols, no time that counts from the last.
    static bool Alone(const LogLine& recognised) noexcept;
    // Ends the last input's transport sessions.
    void End();

    // Signals that lay beyond their message's data (a frame shorter than the
    // DBC's message) and were not decoded.
    std::uint64_t SignalsBeyondData() const noexcept { return beyond_; }
    std::uint64_t RowsWritten() const noexcept { return rows_; }
    // How many signals of the catalog the selection takes.
    std::size_t SelectedSignals() const noexcept { return selectedSignals_; }

private:
    // The end of a row from the signal's name on, which its raw value alone
    // decides, is kept for the last values of a signal, one for each value
    // of its raw value's low bits, so that a row of a value seen before is
    // its message's start and one copy. Most of a bus's values repeat
    // (states, "not available", slow quantities).
    static constexpr std::size_t kRowEnds = 4;
    static constexpr std::size_t kRowEndRoom = 224;  // a row end, and 32 bytes to copy it by
    // The most signals whose row ends are kept, which bounds their memory
    // whatever the DBC.
    static constexpr std::size_t kMaxRowEndSignals = 2048;

    // The texts of a signal's rows that depend on the signal alone, kept
    // with 32 readable bytes after each (see CopyPadded), and its row ends;
    // what each row looks at first is in the first 48 bytes, a cache line.
    struct alignas(64) Pieces {
        std::array<std::uint64_t, kRowEnds> EndBits{};  // the raw value of each row end
        std::array<std::uint16_t, kRowEnds> EndSize{};  // 0: none kept
        char* Ends = nullptr;     // kRowEnds of kRowEndRoom bytes, or none for this signal
        std::string_view Head;    // JSON: "signal":"..","value":  CSV: name,  text: padded name
        std::string_view Unit;    // JSON: ,"unit":..,"text":  CSV: ,unit,  text: " unit"
        bool RawIsValue = false;  // an unsigned integer with factor 1 and offset 0
    };
    static constexpr std::uint32_t kNoPieces = 0xFFFFFFFF;

    struct Transport;  // the reassembler and its sink

    // A transported message once reassembled: its PGN, source and
    // destination (none for a PDU2 PGN) and data.
    void Transported(std::uint32_t pgn, std::uint8_t sa, std::optional<std::uint8_t> da,
                     std::span<const std::uint8_t> data);
    void Decode(const dbc::Message& message, std::span<const std::uint8_t> data,
                std::optional<std::uint8_t> sa, std::uint32_t pgn);
    const dbc::Message* Selected(const dbc::Message* message) const;
    const dbc::Message* MatchFrame(const CanFrame& frame);
    const FrameTime& Time();
    void MakePrefix(const dbc::Message& message, std::optional<std::uint8_t> sa, std::uint32_t pgn);
    // A message's name as its rows have it, with what comes around it.
    std::string_view MessagePiece(const dbc::Message& message);
    Pieces& SignalPieces(const dbc::Signal& signal) {
        const std::uint32_t index = pieceIndex_[signal.Ordinal];
        if (index != kNoPieces) [[likely]]
            return pieces_[index];
        return MakePieces(signal);
    }
    Pieces& MakePieces(const dbc::Signal& signal);
    std::string_view AddPadded(std::string_view text);
    void Row(const dbc::Signal& signal, const dbc::SignalValue& value);
    void LongRow(const dbc::Signal& signal, const dbc::SignalValue& value);

    OutputBuffer& out_;
    OutputStyle style_;
    const dbc::Catalog& catalog_;
    const FrameFilter& filter_;
    bool filtering_;
    std::vector<std::uint8_t> signalSelected_;   // per signal ordinal
    std::vector<std::uint8_t> messageSelected_;  // per message ordinal: any signal selected
    dbc::SignalDecoder decoder_;
    std::unique_ptr<Transport> transport_;

    // Per identifier: the message matched, in a small direct-mapped cache.
    struct MatchSlot {
        std::uint32_t Key = 0xFFFFFFFF;  // id | extended << 31; no identifier has it
        const dbc::Message* Message = nullptr;
    };
    std::array<MatchSlot, 1024> matches_{};

    std::vector<std::uint32_t> pieceIndex_;  // per signal ordinal: into pieces_, or none
    std::vector<Pieces> pieces_;
    std::vector<std::uint32_t> messagePieceIndex_;  // per message ordinal, into messagePieces_
    std::vector<std::string_view> messagePieces_;
    std::vector<std::unique_ptr<char[]>> pieceBlocks_;
    std::vector<std::unique_ptr<char[]>> rowEnds_;  // of the signals that have them
    std::size_t pieceUsed_ = 0;                     // in the last block
    std::size_t selectedSignals_ = 0;
    std::size_t signalWidth_ = 0;  // text: the widest signal name shown
    std::size_t messageWidth_ = 0;

    // The current input and frame.
    std::string filePrefix_;  // with 32 bytes more, which are no part of it
    std::size_t filePrefixSize_ = 0;
    const LogLine* line_ = nullptr;
    std::uint64_t number_ = 0;
    std::optional<FrameTime> time_;
    TimeAxis axis_{true};
    // The current message's rows' shared start, with 32 readable bytes after it.
    std::unique_ptr<char[]> prefix_;
    std::size_t prefixSize_ = 0;
    std::size_t prefixCapacity_ = 0;

    std::uint64_t beyond_ = 0;
    std::uint64_t rows_ = 0;
};

}  // namespace varnock::cli
