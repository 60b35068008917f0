#include "analysis/Timelines.h"

#include <algorithm>
#include <cmath>

#include "varnock/J1939.h"

namespace varnock::cli {

void HeardTimeline::Frame(const CanFrame& frame, std::int64_t bucket) {
    if (!frame.extended || frame.error) return;
    const std::uint32_t id = frame.id & kCanIdMask29;
    if (filtering_ && !filter_.Matches(DecodeJ1939(id))) return;
    const int bus = buses_.Index(frame.iface);
    if (bus < 0) return;  // NodeTable counts these
    const auto sa = static_cast<std::uint8_t>(id);
    std::unique_ptr<Node>& node = nodes_[static_cast<std::size_t>(bus) * 256 + sa];
    if (!node) {
        node = std::make_unique<Node>();
        node->Bus = static_cast<std::uint16_t>(bus);
        node->Sa = sa;
    }
    node->Heard.Add(bucket, grid_.Level());
}

std::vector<const HeardTimeline::Node*> HeardTimeline::Nodes() {
    std::vector<const Node*> nodes;
    for (const std::unique_ptr<Node>& node : nodes_) {
        if (!node) continue;
        node->Heard.CatchUp(grid_.Level());
        nodes.push_back(node.get());
    }
    return nodes;
}

bool FaultTimeline::Wants(std::uint32_t canId) noexcept {
    const std::uint32_t pgn = (canId >> 8) & 0x3FFFF;
    return pgn == j1939::kPgnDm1 || pgn == j1939::kPgnDm2;
}

FaultTimeline::Code* FaultTimeline::Find(std::uint16_t bus, std::uint8_t sa, std::uint32_t pgn,
                                         std::uint32_t spn, std::uint8_t fmi) {
    // Bus (6 bits), source (8), DM2 or not (1), SPN or lamp (20), FMI (5).
    const std::uint64_t key = std::uint64_t{bus} << 34 | std::uint64_t{sa} << 26 |
                              std::uint64_t{pgn == j1939::kPgnDm2} << 25 |
                              std::uint64_t{spn == kLampSpn ? 0x80000u : spn & 0x7FFFF} << 5 |
                              (fmi & 31u);
    const auto found = byKey_.find(key);
    if (found != byKey_.end()) return found->second;
    if (codes_.size() == kMaxCodes) return nullptr;
    auto code = std::make_unique<Code>();
    code->Bus = bus;
    code->Sa = sa;
    code->Pgn = pgn;
    code->Spn = spn;
    code->Fmi = fmi;
    Code* const made = code.get();
    codes_.push_back(std::move(code));
    byKey_.emplace(key, made);
    return made;
}

void FaultTimeline::List(Code& code, double seconds, std::int64_t bucket,
                         std::vector<Code*>& open) {
    if (code.Open) {
        // Listed by the source's message before: the run goes on to this one.
        code.Active.Span(std::min(grid_.IndexOf(code.Listed), bucket), bucket, grid_.Level());
    } else {
        code.Active.Add(bucket, grid_.Level());
    }
    code.Listed = seconds;
    open.push_back(&code);
}

void FaultTimeline::Message(const j1939::Message& message, double seconds) {
    if (!message.complete || (message.pgn != j1939::kPgnDm1 && message.pgn != j1939::kPgnDm2))
        return;
    if (filtering_) {
        J1939Identifier id{};
        id.Pgn = static_cast<std::int32_t>(message.pgn);
        id.SourceAddress = message.sa;
        id.DestinationAddress = message.da;
        if (!filter_.Matches(id)) return;
    }
    if (!std::isfinite(seconds)) return;  // no time: nowhere on the timeline
    const std::optional<j1939::DiagnosticReport> report = j1939::DecodeDiagnostic(message.data);
    if (!report) return;
    const int bus = buses_.Index(message.bus);
    if (bus < 0) {
        dropped_ += report->Count();
        return;
    }
    const std::int64_t bucket = grid_.Place(seconds);
    const std::uint64_t sourceKey =
        std::uint64_t(bus) << 32 | std::uint64_t{message.sa} << 24 | message.pgn;
    Source& source = sources_[sourceKey];
    listing_.clear();
    const auto list = [&](std::uint32_t spn, std::uint8_t fmi, std::uint8_t oc) {
        Code* const code = Find(static_cast<std::uint16_t>(bus), message.sa, message.pgn, spn, fmi);
        if (code == nullptr) {
            ++dropped_;
            return;
        }
        if (std::find(listing_.begin(), listing_.end(), code) != listing_.end()) return;
        code->Oc = oc;
        List(*code, seconds, bucket, listing_);
    };
    for (const j1939::Dtc dtc : *report) list(dtc.spn, dtc.fmi, dtc.oc);
    const std::array<j1939::Lamp, 4> lamps = {report->lamps.mil, report->lamps.redStop,
                                              report->lamps.amberWarning, report->lamps.protect};
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        if (lamps[i] == j1939::Lamp::On) list(kLampSpn, static_cast<std::uint8_t>(i), 0);
    }
    // Those the last message listed and this one does not: their runs end.
    for (Code* code : source.Open) code->Open = false;
    for (Code* code : listing_) code->Open = true;
    source.Open.assign(listing_.begin(), listing_.end());
}

const std::vector<std::unique_ptr<FaultTimeline::Code>>& FaultTimeline::Codes() {
    for (const auto& code : codes_) code->Active.CatchUp(grid_.Level());
    return codes_;
}

void TransportTally::Message(const j1939::Message& message) {
    if (message.transport == j1939::Transport::Single) return;
    const auto kind = static_cast<std::size_t>(message.transport) - 1;
    if (message.complete) {
        ++kinds_[kind].Complete;
        return;
    }
    ++kinds_[kind].Incomplete;
    for (Reason& reason : reasons_) {
        if (reason.Kind == message.transport && reason.Text == message.reason) {
            ++reason.Count;
            return;
        }
    }
    if (reasons_.size() == kMaxReasons) {
        ++other_;
        return;
    }
    reasons_.push_back({message.transport, std::string(message.reason), 1});
}

}  // namespace varnock::cli
