#include "output/MessageWriter.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "output/Decoded.h"
#include "output/MessagePieces.h"
#include "output/RecordText.h"
#include "output/SignalAnnotation.h"
#include "text/Escape.h"
#include "varnock/J1939.h"
#include "varnock/j1939/PgnAcronyms.h"

namespace varnock::cli {

namespace {

using j1939::Transport;
using message_pieces::PutHex;
using message_pieces::PutSeconds;
using message_pieces::PutSize;

static_assert(kInlineText + 2 * (6 * kInlineText + 2) + IdTextCache::kRoom + 512 <= kRecordRoom);

// Data bytes written in hex at a time through the buffer.
constexpr std::size_t kHexChunk = 1024;

std::string_view TransportText(Transport transport) noexcept {
    switch (transport) {
        case Transport::Bam: return "BAM";
        case Transport::Cmdt: return "RTS/CTS";
        case Transport::Etp: return "ETP";
        case Transport::Single: break;
    }
    return {};
}

// The PGN, addresses and name of a message in each style:
//   text  pri 6 PGN 65247 (0xFEDF) SA 0x00 (0) DA global  EEC3   (or BAM, RTS/CTS, ETP for pri 6)
//   JSON  "priority":6,"pgn":65247,"name":"Electronic Engine Controller 3","sa":0,"da":null
//   CSV   6,65247,Electronic Engine Controller 3,0,
// in room for IdTextCache::kRoom bytes.
char* PutMessageFields(char* p, OutputStyle style, const j1939::Message& m,
                       const PgnNameTable& names) noexcept {
    const auto pgn = static_cast<std::int32_t>(m.pgn & 0x3FFFF);
    const std::string_view name = names.Lookup(pgn);
    switch (style) {
        case OutputStyle::Text: {
            if (m.priority) {
                p = PutText(p, "pri ");
                *p++ = static_cast<char>('0' + (*m.priority & 7));
            } else {
                p = PutText(p, TransportText(m.transport));
            }
            p = PutText(p, " PGN ");
            p = PutPgn(p, pgn);
            p = PutText(p, " SA ");
            p = PutAddress(p, m.sa);
            p = PutText(p, " DA ");
            p = m.da ? PutAddress(p, *m.da) : PutText(p, "global");
            const std::string_view acronym = j1939::PgnAcronym(m.pgn);
            const std::string_view label = acronym.empty() ? name : acronym;
            if (label.empty()) return p;
            p = PutText(p, "  ");
            return PutText(p, label.substr(0, IdTextCache::kRoom - 96));
        }
        case OutputStyle::Json:
            p = PutText(p, "\"priority\":");
            p = m.priority ? PutDecimal(p, *m.priority) : PutText(p, "null");
            p = PutText(p, ",\"pgn\":");
            p = PutDecimal(p, m.pgn);
            p = PutText(p, ",\"name\":");
            if (name.empty()) {
                p = PutText(p, "null");
            } else {
                *p++ = '"';
                p = PutJsonChars(p, name);
                *p++ = '"';
            }
            p = PutText(p, ",\"sa\":");
            p = PutDecimal(p, m.sa);
            p = PutText(p, ",\"da\":");
            return m.da ? PutDecimal(p, *m.da) : PutText(p, "null");
        case OutputStyle::Csv: break;
    }
    if (m.priority) p = PutDecimal(p, *m.priority);
    *p++ = ',';
    p = PutDecimal(p, m.pgn);
    *p++ = ',';
    p = PutCsvField(p, name);
    *p++ = ',';
    p = PutDecimal(p, m.sa);
    *p++ = ',';
    if (m.da) p = PutDecimal(p, *m.da);
    return p;
}

// The data in hex of a message longer than a frame, through the buffer.
// Room for a record is reserved again afterwards.
[[gnu::noinline]] char* PutLongData(OutputBuffer& out, char* p,
                                    std::span<const std::uint8_t> data) {
    out.Commit(p);
    for (std::size_t at = 0; at < data.size(); at += kHexChunk) {
        const auto piece = data.subspan(at, std::min(kHexChunk, data.size() - at));
        out.Commit(PutHex(out.Reserve(2 * piece.size()), piece));
    }
    return out.Reserve(kRecordRoom);
}

// The data in hex.
inline char* PutData(OutputBuffer& out, char* p, std::span<const std::uint8_t> data) {
    if (data.size() <= 64) [[likely]]
        return PutHex(p, data);
    return PutLongData(out, p, data);
}

// The same as text: "-" when there is none.
char* PutPlainText(OutputBuffer& out, char* p, std::string_view text) {
    if (text.empty()) {
        *p++ = '-';
        return p;
    }
    if (text.size() <= kInlineText) return PutShortText(p, text);
    out.Commit(p);
    out.Append(text);
    return out.Reserve(kRecordRoom);
}

// The 29-bit identifier of a single-frame message.
std::uint32_t CanIdOf(const j1939::Message& m) noexcept {
    return std::uint32_t{*m.priority} << 26 | (m.pgn & 0x3FFFF) << 8 |
           std::uint32_t{m.da.value_or(0)} << 8 | m.sa;
}

}  // namespace

MessageWriter::MessageWriter(OutputBuffer& out, OutputStyle style, const PgnNameTable& names,
                             const FrameFilter& filter)
    : out_(out),
      style_(style),
      names_(names),
      filter_(filter),
      filtering_(filter.Active()),
      decodedOut_(decoded_, OutputBuffer::kMinimumCapacity) {}

MessageWriter::~MessageWriter() = default;

void MessageWriter::UseDbc(const dbc::Catalog& catalog) {
    signals_ = std::make_unique<SignalAnnotator>(catalog);
}

const dbc::Message* MessageWriter::DbcMessage(const j1939::Message& m) const {
    if (!m.complete) return nullptr;
    if (m.transport == Transport::Single) return signals_->Catalog().Match(CanIdOf(m), true);
    return signals_->Catalog().MatchPgn(m.pgn, m.sa, m.da.value_or(j1939::kGlobalAddress));
}

void MessageWriter::AppendDecoded(OutputBuffer& out, const j1939::Message& m,
                                  const dbc::Message* dbcMessage) {
    if (dbcMessage == nullptr) {
        AppendDecodedJson(out, m, names_, SpnNames());
        return;
    }
    // The decoded object's members, if it has any, then the DBC's.
    merged_.clear();
    OutputBuffer decoded(merged_, OutputBuffer::kMinimumCapacity);
    AppendDecodedJson(decoded, m, names_, SpnNames());
    decoded.Flush();
    if (merged_.size() > 2 && merged_.front() == '{') {
        merged_.back() = ',';
        out.Append(merged_);
    } else {
        out.Put('{');
    }
    signals_->AppendJson(out, *dbcMessage, m.data);
    out.Put('}');
}

const dbc::Catalog* MessageWriter::SpnNames() const noexcept {
    return signals_ != nullptr ? &signals_->Catalog() : nullptr;
}

void MessageWriter::AppendSignalsText(const j1939::Message& m) {
    if (signals_ == nullptr) return;
    if (const dbc::Message* dbcMessage = DbcMessage(m)) {
        signals_->AppendText(out_, *dbcMessage, m.data);
    }
}
void MessageWriter::Begin() {
    if (style_ == OutputStyle::Csv) {
        out_.Append(
            "file,line,start_line,time,seconds,iface,priority,pgn,name,sa,da,len,data,transport,"
            "complete,reason,decoded\n");
    }
}

void MessageWriter::BeginInput(std::string_view name) {
    prefix_.clear();
    OutputBuffer prefix(prefix_, OutputBuffer::kMinimumCapacity);
    switch (style_) {
        case OutputStyle::Text:
            prefix.Append(name);
            prefix.Put(':');
            break;
        case OutputStyle::Json:
            prefix.Append("{\"file\":");
            AppendJsonString(prefix, name);
            prefix.Append(",\"line\":");
            break;
        case OutputStyle::Csv:
            AppendCsvField(prefix, name);
            prefix.Put(',');
            break;
    }
    prefix.Flush();
}

bool MessageWriter::Matches(const j1939::Message& m) const noexcept {
    J1939Identifier id{};
    id.Pgn = static_cast<std::int32_t>(m.pgn & 0x3FFFF);
    id.SourceAddress = m.sa;
    id.DestinationAddress = m.da;
    return filter_.Matches(id);
}

std::string_view MessageWriter::IdText(const j1939::Message& m) {
    return idTexts_.Get(CanIdOf(m),
                        [&](char* at) { return PutMessageFields(at, style_, m, names_); });
}

void MessageWriter::Message(const j1939::Message& message, const MessageClock& clock) {
    if (filtering_ && !Matches(message)) return;
    switch (style_) {
        case OutputStyle::Text: WriteText(message, clock); return;
        case OutputStyle::Json: WriteJson(message, clock); return;
        case OutputStyle::Csv: WriteCsv(message, clock); return;
    }
}

inline char* MessageWriter::PutPrefix(char* p) {
    if (prefix_.size() <= kInlineText) [[likely]]
        return PutShortText(p, prefix_);
    out_.Commit(p);
    out_.Append(prefix_);
    return out_.Reserve(kRecordRoom);
}

void MessageWriter::WriteText(const j1939::Message& m, const MessageClock& clock) {
    char* p = PutPrefix(out_.Reserve(kRecordRoom));
    const bool single = m.transport == Transport::Single;
    if (!single) {
        p = PutDecimal(p, m.startLine);
        *p++ = '-';
    }
    p = line_.Put(p, m.line);
    p = PutText(p, "  ");
    p = PutPlainText(out_, p, clock.time);
    p = PutText(p, "  ");
    p = PutPlainText(out_, p, m.bus);
    p = PutText(p, "  ");
    p = single ? IdTextCache::PutHeld(p, IdText(m)) : PutMessageFields(p, style_, m, names_);
    p = PutText(p, "  [");
    p = PutSize(p, m.size);
    p = PutText(p, "] ");
    if (!m.complete) {
        p = PutText(p, "incomplete: ");
        out_.Commit(p);
        out_.Append(m.reason);
        out_.Put('\n');
        return;
    }
    p = PutData(out_, p, m.data);
    if (DecodedKindOf(m.pgn) != DecodedKind::None && Decodes(m)) [[unlikely]] {
        out_.Commit(PutText(p, " ; "));
        AppendDecodedText(out_, m, names_, SpnNames());
        AppendSignalsText(m);
        out_.Put('\n');
        return;
    }
    if (signals_ != nullptr) [[unlikely]] {
        out_.Commit(p);
        AppendSignalsText(m);
        p = out_.Reserve(1);
    }
    *p++ = '\n';
    out_.Commit(p);
}

void MessageWriter::WriteJson(const j1939::Message& m, const MessageClock& clock) {
    char* p = PutPrefix(out_.Reserve(kRecordRoom));
    p = line_.Put(p, m.line);
    p = PutText(p, ",\"start_line\":");
    p = m.startLine == m.line ? line_.Put(p, m.line) : PutDecimal(p, m.startLine);
    p = PutText(p, ",\"time\":");
    p = PutRecordText(out_, p, clock.time);
    p = PutText(p, ",\"seconds\":");
    p = PutSeconds(p, clock, "null");
    p = PutText(p, ",\"iface\":");
    p = PutRecordText(out_, p, m.bus);
    *p++ = ',';
    const bool single = m.transport == Transport::Single;
    p = single ? IdTextCache::PutHeld(p, IdText(m)) : PutMessageFields(p, style_, m, names_);
    p = PutText(p, ",\"len\":");
    p = PutSize(p, m.size);
    const bool decoded = DecodedKindOf(m.pgn) != DecodedKind::None && Decodes(m);
    const dbc::Message* const dbcMessage = signals_ != nullptr ? DbcMessage(m) : nullptr;
    if (single && !decoded && dbcMessage == nullptr) [[likely]] {
        p = PutText(p, ",\"data\":\"");
        p = PutHex(p, m.data);
        p = PutText(p,
                    "\",\"transport\":\"single\",\"complete\":true,\"reason\":null,"
                    "\"decoded\":null}\n");
        out_.Commit(p);
        return;
    }
    if (m.complete) {
        p = PutText(p, ",\"data\":\"");
        p = PutData(out_, p, m.data);
        *p++ = '"';
    } else {
        p = PutText(p, ",\"data\":null");
    }
    p = PutText(p, ",\"transport\":\"");
    p = PutText(p, TransportKey(m.transport));
    p = PutText(
        p, m.complete ? "\",\"complete\":true,\"reason\":" : "\",\"complete\":false,\"reason\":");
    out_.Commit(p);
    AppendJsonStringOrNull(out_, m.reason);
    out_.Append(",\"decoded\":");
    AppendDecoded(out_, m, dbcMessage);
    out_.Append("}\n");
}

void MessageWriter::WriteCsv(const j1939::Message& m, const MessageClock& clock) {
    char* p = PutPrefix(out_.Reserve(kRecordRoom));
    p = line_.Put(p, m.line);
    *p++ = ',';
    p = m.startLine == m.line ? line_.Put(p, m.line) : PutDecimal(p, m.startLine);
    *p++ = ',';
    p = PutRecordField(out_, p, clock.time);
    *p++ = ',';
    p = PutSeconds(p, clock, "");
    *p++ = ',';
    p = PutRecordField(out_, p, m.bus);
    *p++ = ',';
    const bool single = m.transport == Transport::Single;
    p = single ? IdTextCache::PutHeld(p, IdText(m)) : PutMessageFields(p, style_, m, names_);
    *p++ = ',';
    p = PutSize(p, m.size);
    *p++ = ',';
    if (m.complete) p = PutData(out_, p, m.data);
    *p++ = ',';
    p = PutText(p, TransportKey(m.transport));
    p = PutText(p, m.complete ? ",true," : ",false,");
    out_.Commit(p);
    AppendCsvField(out_, m.reason);
    out_.Put(',');
    const dbc::Message* const dbcMessage = signals_ != nullptr ? DbcMessage(m) : nullptr;
    if ((DecodedKindOf(m.pgn) != DecodedKind::None && Decodes(m)) || dbcMessage != nullptr) {
        decoded_.clear();
        AppendDecoded(decodedOut_, m, dbcMessage);
        decodedOut_.Flush();
        AppendCsvField(out_, decoded_);
    }
    out_.Put('\n');
}

}  // namespace varnock::cli
