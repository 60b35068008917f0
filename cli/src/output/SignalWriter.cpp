#include "output/SignalWriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "dbc/SignalText.h"
#include "dbc/Wildcard.h"
#include "output/FrameSeconds.h"
#include "output/SignalRowText.h"
#include "text/Escape.h"
#include "varnock/J1939.h"
#include "varnock/j1939/Pgns.h"
#include "varnock/j1939/Transport.h"

namespace varnock::cli {

namespace {

using namespace signal_rows;
using dbc::Signal;
using dbc::SignalStatus;
using dbc::SignalValue;

constexpr std::size_t kMaxMessageColumn = 40;
constexpr std::size_t kMaxSignalColumn = 48;

bool Matches(const std::vector<std::string>& patterns, std::string_view a, std::string_view b) {
    if (patterns.empty()) return true;
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return WildcardMatch(pattern, a) || (!b.empty() && WildcardMatch(pattern, b));
    });
}

// The J1939 PGN of a 29-bit identifier.
std::uint32_t PgnOf(std::uint32_t id) noexcept {
    const std::uint32_t pgn = (id >> 8) & 0x3FFFF;
    return ((id >> 16) & 0xFF) < 240 ? pgn & ~0xFFu : pgn;
}

}  // namespace

struct SignalWriter::Transport final : j1939::MessageSink {
    explicit Transport(SignalWriter& writer) : Writer(writer), Reassembler(*this) {}
    void OnMessage(const j1939::Message& m) override {
        if (m.transport == j1939::Transport::Single || !m.complete) return;
        Writer.Transported(m.pgn, m.sa, m.da, m.data);
    }
    SignalWriter& Writer;
    j1939::Reassembler Reassembler;
};

SignalWriter::SignalWriter(OutputBuffer& out, OutputStyle style, const dbc::Catalog& catalog,
                           const FrameFilter& filter, const SignalSelection& selection)
    : out_(out),
      style_(style),
      catalog_(catalog),
      filter_(filter),
      filtering_(filter.Active()),
      signalSelected_(catalog.SignalCount(), 0),
      messageSelected_(catalog.Messages().size(), 0),
      transport_(std::make_unique<Transport>(*this)),
      pieceIndex_(catalog.SignalCount(), kNoPieces),
      messagePieceIndex_(catalog.Messages().size(), kNoPieces) {
    for (const dbc::Message* m : catalog.Messages()) {
        if (!Matches(selection.Messages, m->Name, {})) continue;
        for (const Signal& s : m->Signals) {
            if (!Matches(selection.Signals, s.Name, s.LongName)) continue;
            signalSelected_[s.Ordinal] = 1;
            ++selectedSignals_;
            messageSelected_[m->Ordinal] = 1;
            signalWidth_ = std::max(signalWidth_, ColumnWidth(s.ShownName()));
        }
        if (messageSelected_[m->Ordinal] != 0) {
            messageWidth_ = std::max(messageWidth_, ColumnWidth(m->Name));
        }
    }
    signalWidth_ = std::min(signalWidth_, kMaxSignalColumn);
    messageWidth_ = std::min(messageWidth_, kMaxMessageColumn);
}

SignalWriter::~SignalWriter() = default;

void SignalWriter::Begin() {
    if (style_ == OutputStyle::Csv) {
        out_.Append(
            "file,line,time,seconds,iface,sa,pgn,message,signal,value,unit,text,raw,status\n");
    }
}

void SignalWriter::BeginInput(std::string_view name) {
    transport_->Reassembler.Finish();
    axis_.BeginInput();
    filePrefix_.clear();
    OutputBuffer prefix(filePrefix_);
    if (style_ == OutputStyle::Json) {
        prefix.Append("{\"file\":");
        AppendJsonString(prefix, name);
        prefix.Append(",\"line\":");
    } else if (style_ == OutputStyle::Csv) {
        AppendCsvField(prefix, name);
        prefix.Put(',');
    }
    prefix.Flush();
    filePrefixSize_ = filePrefix_.size();
    filePrefix_.append(kPadding, '\0');
}

void SignalWriter::End() { transport_->Reassembler.Finish(); }

const FrameTime& SignalWriter::Time() {
    if (!time_) time_ = axis_.Read(*line_);
    return *time_;
}

const dbc::Message* SignalWriter::Selected(const dbc::Message* message) const {
    return message != nullptr && messageSelected_[message->Ordinal] != 0 ? message : nullptr;
}

const dbc::Message* SignalWriter::MatchFrame(const CanFrame& frame) {
    const std::uint32_t key = frame.id | (frame.extended ? 0x80000000u : 0u);
    MatchSlot& slot = matches_[(key * 2654435761u) >> 22];
    if (slot.Key != key) [[unlikely]] {
        slot.Message = Selected(catalog_.Match(frame.id, frame.extended));
        slot.Key = key;
    }
    return slot.Message;
}

bool SignalWriter::Alone(const LogLine& recognised) noexcept {
    const CanFrame& f = recognised.frame;
    return !TimeAxis::Keeps(f) && !(f.extended && j1939::IsTransportId(f.id & kCanIdMask29));
}

void SignalWriter::Line(const InputLine&, std::uint64_t number, const LogLine& recognised) {
    if (recognised.kind != LineKind::Frame) return;
    const CanFrame& f = recognised.frame;
    line_ = &recognised;
    number_ = number;
    time_.reset();
    if (!f.error && !f.remote && f.hasData) {
        const std::span<const std::uint8_t> data(f.data.data(),
                                                 std::min<std::size_t>(f.len, f.data.size()));
        if (f.extended) {
            const std::uint32_t id = f.id & kCanIdMask29;
            if (!filtering_ || filter_.Matches(DecodeJ1939(id))) {
                if (const dbc::Message* m = MatchFrame(f)) {
                    Decode(*m, data, static_cast<std::uint8_t>(id), PgnOf(id));
                }
            }
            if (j1939::IsTransportId(id)) [[unlikely]] {
                const FrameTime& t = Time();
                j1939::Frame frame;
                frame.id = id;
                frame.data = data;
                frame.bus = f.iface;
                frame.hasTime = t.Valid();
                frame.seconds = axis_.TimeoutSeconds(t);
                frame.line = number;
                transport_->Reassembler.Feed(frame);
            }
        } else if (!filtering_) {
            if (const dbc::Message* m = MatchFrame(f)) Decode(*m, data, std::nullopt, 0);
        }
    }
    if (!time_ && TimeAxis::Keeps(f)) axis_.Read(recognised);  // deltas count for later times
}

void SignalWriter::Transported(std::uint32_t pgn, std::uint8_t sa, std::optional<std::uint8_t> da,
                               std::span<const std::uint8_t> data) {
    // The J1939 PGN of what was announced: a PDU1 PGN's low byte is no part of it.
    if (((pgn >> 8) & 0xFF) < 240) pgn &= ~0xFFu;
    if (filtering_) {
        J1939Identifier id{};
        id.Pgn = static_cast<std::int32_t>(pgn);
        id.SourceAddress = sa;
        id.DestinationAddress = da;
        if (!filter_.Matches(id)) return;
    }
    if (const dbc::Message* m = Selected(catalog_.MatchPgn(pgn, sa, da.value_or(0xFF)))) {
        Decode(*m, data, sa, pgn);
    }
}

void SignalWriter::Decode(const dbc::Message& message, std::span<const std::uint8_t> data,
                          std::optional<std::uint8_t> sa, std::uint32_t pgn) {
    MakePrefix(message, sa, pgn);
    beyond_ += decoder_.Decode(message, data, signalSelected_.data(),
                               [this](const Signal& s, const SignalValue& v) { Row(s, v); });
}

void SignalWriter::MakePrefix(const dbc::Message& message, std::optional<std::uint8_t> sa,
                              std::uint32_t pgn) {
    const CanFrame& f = line_->frame;
    const std::string_view name = MessagePiece(message);
    const std::size_t room = filePrefixSize_ + 6 * (f.time.size() + f.iface.size()) + name.size() +
                             kMaxSecondsText + 160 + kPadding;
    if (room > prefixCapacity_) {
        prefixCapacity_ = std::max(room, 2 * prefixCapacity_);
        prefix_ = std::make_unique<char[]>(prefixCapacity_);
    }
    char* const start = prefix_.get();
    char* p = CopyPadded(start, {filePrefix_.data(), filePrefixSize_});
    const auto seconds = [&](char* at) {
        return PutFrameSeconds(at, *line_, IsCopiedTime(*line_) ? FrameTime{} : Time());
    };
    switch (style_) {
        case OutputStyle::Json:
            p = PutNumber(p, number_);
            p = PutText(p, ",\"time\":");
            p = PutJsonText(p, f.time);
            p = PutText(p, ",\"seconds\":");
            p = PutOr(p, seconds(p), "null");
            p = PutText(p, ",\"iface\":");
            p = PutJsonText(p, f.iface);
            p = PutText(p, ",\"sa\":");
            p = sa ? PutNumber(p, *sa) : PutText(p, "null");
            p = PutText(p, ",\"pgn\":");
            p = sa ? PutNumber(p, pgn) : PutText(p, "null");
            break;
        case OutputStyle::Csv:
            p = PutNumber(p, number_);
            *p++ = ',';
            p = PutCsvField(p, f.time);
            *p++ = ',';
            p = PutOr(p, seconds(p), "");
            *p++ = ',';
            p = PutCsvField(p, f.iface);
            *p++ = ',';
            if (sa) p = PutNumber(p, *sa);
            *p++ = ',';
            if (sa) p = PutNumber(p, pgn);
            break;
        case OutputStyle::Text:
            p = PutText(p, f.time.empty() ? std::string_view("-") : f.time);
            p = PutText(p, "  ");
            p = PutText(p, f.iface.empty() ? std::string_view("-") : f.iface);
            p = PutText(p, "  ");
            if (sa) {
                p = PutText(p, "0x");
                p = PutHexByte(p, *sa);
            } else {
                p = PutText(p, "-   ");
            }
            p = PutText(p, "  ");
            break;
    }
    p = CopyPadded(p, name);
    prefixSize_ = static_cast<std::size_t>(p - start);
}

}  // namespace varnock::cli
