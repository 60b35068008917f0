#include "output/TransportNotes.h"

#include <algorithm>

#include "analysis/Filter.h"
#include "analysis/TransportAnomalies.h"
#include "output/Decoded.h"
#include "output/SignalAnnotation.h"
#include "output/TransportFrameText.h"
#include "text/Format.h"
#include "varnock/J1939.h"
#include "varnock/j1939/Name.h"
#include "varnock/j1939/PgnAcronyms.h"
#include "varnock/j1939/Pgns.h"

namespace varnock::cli {

namespace {

std::string_view KindText(j1939::Transport transport) noexcept {
    switch (transport) {
        case j1939::Transport::Bam: return "BAM";
        case j1939::Transport::Cmdt: return "RTS/CTS";
        case j1939::Transport::Etp: return "ETP";
        case j1939::Transport::Single: break;
    }
    return "";
}

// "0xF9"
void AppendAddress(OutputBuffer& out, std::uint8_t address) {
    char* p = out.Reserve(4);
    *p++ = '0';
    *p++ = 'x';
    out.Commit(PutHexByte(p, address));
}

void AppendDecimal(OutputBuffer& out, std::uint64_t value) {
    out.Commit(PutDecimal(out.Reserve(kMaxDecimalText), value));
}

void AppendHexBytes(OutputBuffer& out, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kChunk = 256;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kChunk);
        char* p = out.Reserve(2 * n);
        for (std::size_t i = 0; i < n; ++i) p = PutHexByte(p, bytes[i]);
        out.Commit(p);
        bytes = bytes.subspan(n);
    }
}

}  // namespace

TransportNotes::TransportNotes(const PgnNameTable& names) : names_(names), reassembler_(*this) {}

bool TransportNotes::Frame(const LogLine& recognised, std::uint64_t number, TimeAxis& axis) {
    const CanFrame& f = recognised.frame;
    const FrameTime time = axis.Read(recognised);
    frame_.id = f.id & kCanIdMask29;
    frame_.data = std::span<const std::uint8_t>(f.data.data(), std::min<std::size_t>(f.len, 64));
    frame_.bus = f.iface;
    frame_.seconds = time.Seconds;
    frame_.hasTime = f.timeBase == TimeBase::Absolute && time.Valid();
    frame_.line = number;
    line_ = number;
    pending_.clear();
    frameText_.clear();
    reassembler_.Feed(frame_);
    pendingOut_.Flush();
    if (j1939::IsTransportId(frame_.id)) {
        AppendTransportFrameText(frameTextOut_, frame_.id, frame_.data, reassembler_.LastRole(),
                                 names_);
        frameTextOut_.Flush();
    }
    line_ = 0;
    return !pending_.empty();
}

void TransportNotes::OnAnomaly(const j1939::Anomaly& anomaly) {
    if (anomalies_ != nullptr) anomalies_->Add(anomaly);
}

bool TransportNotes::Notes(const j1939::Message& message) noexcept {
    return message.transport != j1939::Transport::Single || Decodes(message);
}

void TransportNotes::OnMessage(const j1939::Message& message) {
    if (message.line != line_ || line_ == 0) return;  // ended by the input's end: no line
    if (anomalies_ != nullptr) anomalies_->CheckDiagnostic(message);
    if (!Notes(message)) return;
    if (filter_ != nullptr) {
        J1939Identifier id{};
        id.Pgn = static_cast<std::int32_t>(message.pgn & 0x3FFFF);
        id.SourceAddress = message.sa;
        id.DestinationAddress = message.da;
        if (!filter_->Matches(id)) return;
    }
    if (!message.complete || message.data.size() > kMaxNoteData) {
        WriteNote(pendingOut_, message);
        return;
    }
    const std::int16_t da = message.da ? *message.da : std::int16_t{-1};
    RepeatSlot& slot = repeats_[(message.pgn * 31 + message.sa * 7 +
                                 static_cast<std::uint32_t>(message.transport)) %
                                kRepeatSlots];
    if (!slot.Used || slot.Transport != message.transport || slot.Pgn != message.pgn ||
        slot.Sa != message.sa || slot.Da != da ||
        !std::equal(message.data.begin(), message.data.end(), slot.Data.begin(), slot.Data.end())) {
        scratch_.clear();
        WriteNote(scratchOut_, message);
        scratchOut_.Flush();
        slot.Used = true;
        slot.Transport = message.transport;
        slot.Pgn = message.pgn;
        slot.Sa = message.sa;
        slot.Da = da;
        slot.Data.assign(message.data.begin(), message.data.end());
        slot.Note = scratch_;
    }
    pendingOut_.Append(slot.Note);
}

void TransportNotes::WriteNote(OutputBuffer& out, const j1939::Message& message) {
    if (message.transport == j1939::Transport::Single) {
        out.Append(" ; ");
        AppendDecodedText(out, message, names_, spnNames_);
        return;
    }
    out.Append(" ; ");
    out.Append(KindText(message.transport));
    AppendPgnAndName(out, message.pgn, names_);
    out.Append(" from ");
    AppendAddress(out, message.sa);
    if (message.transport != j1939::Transport::Bam && message.da) {
        out.Append(" to ");
        AppendAddress(out, *message.da);
    }
    if (!message.complete) {
        out.Append(" incomplete (");
        AppendDecimal(out, message.size);
        out.Append(" bytes): ");
        out.Append(message.reason);
        return;
    }
    out.Append(": ");
    AppendDecimal(out, message.size);
    out.Append(" bytes ");
    const std::span<const std::uint8_t> data =
        message.data.first(std::min(message.data.size(), kMaxNoteData));
    AppendHexBytes(out, data);
    if (data.size() < message.data.size()) out.Append("...");
    if (Decodes(message)) {
        out.Append(" ; ");
        AppendDecodedText(out, message, names_, spnNames_);
    }
    if (signals_ != nullptr) {
        const dbc::Message* known = signals_->Catalog().MatchPgn(
            message.pgn, message.sa, message.da.value_or(j1939::kGlobalAddress));
        if (known != nullptr) signals_->AppendText(out, *known, message.data);
    }
}

}  // namespace varnock::cli
