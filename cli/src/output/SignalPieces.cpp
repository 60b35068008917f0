// The pieces of text a SignalWriter makes once and keeps: each message's
// name and each signal's name and unit in the writer's style, padded for
// copies 32 bytes at a time (SignalRowText.h).

#include <algorithm>
#include <cstring>
#include <string>

#include "output/SignalRowText.h"
#include "output/SignalWriter.h"
#include "text/Escape.h"

namespace varnock::cli {

namespace {

using namespace signal_rows;
using dbc::Signal;

// The pieces are kept in blocks of this many bytes that never move.
constexpr std::size_t kPieceBlock = 64 * 1024;

}  // namespace

std::string_view SignalWriter::MessagePiece(const dbc::Message& message) {
    std::uint32_t& index = messagePieceIndex_[message.Ordinal];
    if (index != kNoPieces) [[likely]]
        return messagePieces_[index];
    std::string piece;
    OutputBuffer out(piece);
    switch (style_) {
        case OutputStyle::Json:
            out.Append(",\"message\":");
            AppendJsonStringOrNull(out, message.Name);
            out.Put(',');
            break;
        case OutputStyle::Csv:
            out.Put(',');
            AppendCsvField(out, message.Name);
            out.Put(',');
            break;
        case OutputStyle::Text:
            out.Append(message.Name);
            for (std::size_t w = ColumnWidth(message.Name); w < messageWidth_; ++w) out.Put(' ');
            out.Append("  ");
            break;
    }
    out.Flush();
    index = static_cast<std::uint32_t>(messagePieces_.size());
    messagePieces_.push_back(AddPadded(piece));
    return messagePieces_.back();
}

std::string_view SignalWriter::AddPadded(std::string_view text) {
    if (pieceBlocks_.empty() || kPieceBlock - pieceUsed_ < text.size() + kPadding) {
        pieceBlocks_.push_back(
            std::make_unique<char[]>(std::max(kPieceBlock, text.size() + kPadding)));
        pieceUsed_ = 0;
    }
    char* const at = pieceBlocks_.back().get() + pieceUsed_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    pieceUsed_ += text.size();
    return {at, text.size()};
}

SignalWriter::Pieces& SignalWriter::MakePieces(const Signal& s) {
    std::string head;
    std::string unit;
    OutputBuffer headOut(head);
    OutputBuffer unitOut(unit);
    switch (style_) {
        case OutputStyle::Json:
            headOut.Append("\"signal\":");
            AppendJsonString(headOut, s.ShownName());
            headOut.Append(",\"value\":");
            unitOut.Append(",\"unit\":");
            AppendJsonStringOrNull(unitOut, s.Unit);
            unitOut.Append(",\"text\":");
            break;
        case OutputStyle::Csv:
            AppendCsvField(headOut, s.ShownName());
            headOut.Put(',');
            unitOut.Put(',');
            AppendCsvField(unitOut, s.Unit);
            unitOut.Put(',');
            break;
        case OutputStyle::Text:
            headOut.Append(s.ShownName());
            for (std::size_t w = ColumnWidth(s.ShownName()); w < signalWidth_; ++w)
                headOut.Put(' ');
            headOut.Append("  ");
            if (!s.Unit.empty()) {
                unitOut.Put(' ');
                unitOut.Append(s.Unit);
            }
            break;
    }
    headOut.Flush();
    unitOut.Flush();
    pieceIndex_[s.Ordinal] = static_cast<std::uint32_t>(pieces_.size());
    const bool identity = s.Type == dbc::ValueType::Integer && !s.Signed && s.ExactScaling &&
                          s.Decimals == 0 && s.ScaledFactor == 1 && s.ScaledOffset == 0;
    Pieces& pieces = pieces_.emplace_back();
    // A byte string's text is its bytes, no raw value's: its rows are not kept.
    if (s.Type != dbc::ValueType::Bytes && rowEnds_.size() < kMaxRowEndSignals) {
        rowEnds_.push_back(std::make_unique_for_overwrite<char[]>(kRowEnds * kRowEndRoom));
        pieces.Ends = rowEnds_.back().get();
    }
    pieces.Head = AddPadded(head);
    pieces.Unit = AddPadded(unit);
    pieces.RawIsValue = identity;
    return pieces;
}

}  // namespace varnock::cli
