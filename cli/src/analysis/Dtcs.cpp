#include "analysis/Dtcs.h"

#include <algorithm>

#include "varnock/J1939.h"

namespace varnock::cli {

namespace {

constexpr std::size_t kFirstSlots = 256;

std::size_t SlotOf(std::uint64_t key, std::size_t slotCount) noexcept {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 40) & (slotCount - 1);
}

// Bus (16 bits), source (8), message (3), SPN (19), FMI (5), from the top.
std::uint64_t KeyOf(std::uint16_t bus, std::uint8_t sa, int message, std::uint32_t spn,
                    std::uint8_t fmi) noexcept {
    return std::uint64_t{bus} << 35 | std::uint64_t{sa} << 27 |
           static_cast<std::uint64_t>(message) << 24 | std::uint64_t{spn & 0x7FFFF} << 5 |
           (fmi & 31u);
}

}  // namespace

int DiagnosticOrder(std::uint32_t pgn) noexcept {
    switch (pgn) {
        case j1939::kPgnDm1: return 0;
        case j1939::kPgnDm2: return 1;
        case j1939::kPgnDm6: return 2;
        case j1939::kPgnDm12: return 3;
        case j1939::kPgnDm23: return 4;
        default: return -1;
    }
}

DtcTable::DtcTable(const FrameFilter& filter)
    : filter_(filter), filtering_(filter.Active()), slots_(kFirstSlots, 0) {}

void DtcTable::Message(const j1939::Message& message, const MessageClock& clock) {
    const int order = DiagnosticOrder(message.pgn);
    if (order < 0 || !message.complete) return;
    if (filtering_) {
        J1939Identifier id{};
        id.Pgn = static_cast<std::int32_t>(message.pgn);
        id.SourceAddress = message.sa;
        id.DestinationAddress = message.da;
        if (!filter_.Matches(id)) return;
    }
    const std::optional<j1939::DiagnosticReport> report = j1939::DecodeDiagnostic(message.data);
    if (!report) return;
    const int bus = buses_.Index(message.bus);
    if (bus < 0) {
        dropped_ += report->Count();
        return;
    }
    // Every report is the source's last of its kind until the next, one
    // that lists no code among them.
    ++reports_;
    if (lastReports_.size() <= static_cast<std::size_t>(bus)) {
        lastReports_.resize(static_cast<std::size_t>(bus) + 1);
    }
    std::vector<std::uint64_t>& last = lastReports_[static_cast<std::size_t>(bus)];
    if (last.empty()) last.assign(256 * kMessageKinds, 0);
    last[std::size_t{message.sa} * kMessageKinds + static_cast<std::size_t>(order)] = reports_;
    if (report->Empty()) return;
    for (const j1939::Dtc dtc : *report) {
        Row* const row =
            Find(KeyOf(static_cast<std::uint16_t>(bus), message.sa, order, dtc.spn, dtc.fmi));
        if (row == nullptr) {
            ++dropped_;
            continue;
        }
        if (row->Messages == 0) {
            row->Bus = static_cast<std::uint16_t>(bus);
            row->Sa = message.sa;
            row->Pgn = message.pgn;
            row->Spn = dtc.spn;
            row->Fmi = dtc.fmi;
            row->Times.SetFirst(clock);
        }
        if (row->LastReport != reports_) ++row->Messages;  // once per message
        row->LastReport = reports_;
        row->Oc = dtc.oc;
        row->Cm = dtc.cm;
        row->Lamps = report->lamps;
        row->Times.SetLast(clock);
    }
}

DtcTable::Row* DtcTable::Find(std::uint64_t key) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = SlotOf(key, slots_.size());; slot = (slot + 1) & mask) {
        const std::uint32_t entry = slots_[slot];
        if (entry == 0) {
            if (rows_.size() == kMaxRows) return nullptr;
            if (2 * (rows_.size() + 1) > slots_.size()) {
                Grow();
                return Find(key);
            }
            rows_.emplace_back().Key = key;
            slots_[slot] = static_cast<std::uint32_t>(rows_.size());
            return &rows_.back();
        }
        if (rows_[entry - 1].Key == key) return &rows_[entry - 1];
    }
}

void DtcTable::Grow() {
    std::vector<std::uint32_t> slots(2 * slots_.size(), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        std::size_t slot = SlotOf(rows_[i].Key, slots.size());
        while (slots[slot] != 0) slot = (slot + 1) & mask;
        slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
    slots_.swap(slots);
}

std::vector<const DtcTable::Row*> DtcTable::Sorted() const {
    const std::vector<std::uint32_t> ranks = buses_.Ranks();
    std::vector<const Row*> rows;
    rows.reserve(rows_.size());
    for (const Row& row : rows_) rows.push_back(&row);
    // The key's bus bits are in the order first seen: the bus's rank in its place.
    const auto sortKey = [&ranks](const Row* row) {
        return (row->Key & ((std::uint64_t{1} << 35) - 1)) | std::uint64_t{ranks[row->Bus]} << 35;
    };
    std::sort(rows.begin(), rows.end(),
              [&](const Row* a, const Row* b) { return sortKey(a) < sortKey(b); });
    return rows;
}

}  // namespace varnock::cli
