#include "analysis/SignalSeries.h"

#include <algorithm>

#include "dbc/Wildcard.h"
#include "varnock/J1939.h"
#include "varnock/j1939/Pgns.h"
#include "varnock/j1939/Transport.h"

namespace varnock::cli {

namespace {

bool Matches(const std::vector<std::string>& patterns, std::string_view a, std::string_view b) {
    if (patterns.empty()) return true;
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return WildcardMatch(pattern, a) || (!b.empty() && WildcardMatch(pattern, b));
    });
}

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

// A float's bits, of `width` bits, as a key that orders as the floats do.
std::uint64_t FloatKey(std::uint64_t bits, unsigned width) noexcept {
    const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    const std::uint64_t sign = std::uint64_t{1} << (width - 1);
    bits &= mask;
    return (bits & sign) != 0 ? ~bits & mask : bits | sign;
}

std::uint64_t FloatOfKey(std::uint64_t key, unsigned width) noexcept {
    const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    const std::uint64_t sign = std::uint64_t{1} << (width - 1);
    return (key & sign) != 0 ? key & ~sign & mask : ~key & mask;
}

constexpr std::size_t kMatchSlots = 1024;
constexpr std::size_t kSlotCacheSlots = 1024;

}  // namespace

std::uint64_t OrderKey(const dbc::Signal& s, std::uint64_t bits) noexcept {
    std::uint64_t key;
    switch (s.Type) {
        case dbc::ValueType::Float32: key = FloatKey(bits, 32); break;
        case dbc::ValueType::Float64: key = FloatKey(bits, 64); break;
        default: key = s.Signed ? bits ^ kTop : bits; break;
    }
    if (s.Factor.Value < 0) key = ~key;
    return key;
}

std::uint64_t BitsOfKey(const dbc::Signal& s, std::uint64_t key) noexcept {
    if (s.Factor.Value < 0) key = ~key;
    switch (s.Type) {
        case dbc::ValueType::Float32: return FloatOfKey(key & 0xFFFFFFFF, 32);
        case dbc::ValueType::Float64: return FloatOfKey(key, 64);
        default: return s.Signed ? key ^ kTop : key;
    }
}

struct SignalSeries::Transport final : j1939::MessageSink {
    explicit Transport(SignalSeries& series) : Owner(series), Reassembler(*this) {}
    void OnMessage(const j1939::Message& m) override {
        if (m.transport == j1939::Transport::Single || !m.complete) return;
        Owner.Transported(m.pgn, m.sa, m.da, m.data, m.bus);
    }
    SignalSeries& Owner;
    j1939::Reassembler Reassembler;
};

SignalSeries::SignalSeries(const dbc::Catalog& catalog, const FrameFilter& filter, TimeGrid& grid,
                           const SignalPatterns& patterns)
    : catalog_(catalog),
      filter_(filter),
      filtering_(filter.Active()),
      grid_(grid),
      wanted_(catalog.SignalCount(), 0),
      messageWanted_(catalog.Messages().size(), 0),
      messageSeen_(catalog.Messages().size(), 0),
      transport_(std::make_unique<Transport>(*this)),
      matches_(kMatchSlots),
      slotCache_(kSlotCacheSlots) {
    for (const dbc::Message* m : catalog.Messages()) {
        if (!Matches(patterns.Messages, m->Name, {})) continue;
        for (const dbc::Signal& s : m->Signals) {
            if (s.Type == dbc::ValueType::Bytes) continue;
            if (!Matches(patterns.Signals, s.Name, s.LongName)) continue;
            wanted_[s.Ordinal] = 1;
            messageWanted_[m->Ordinal] = 1;
            ++selectedSignals_;
        }
    }
}

SignalSeries::~SignalSeries() = default;

void SignalSeries::BeginInput() { transport_->Reassembler.Finish(); }

void SignalSeries::End() { transport_->Reassembler.Finish(); }

const dbc::Message* SignalSeries::MatchFrame(const CanFrame& frame) {
    const std::uint32_t key = frame.id | (frame.extended ? 0x80000000u : 0u);
    MatchSlot& slot = matches_[(key * 2654435761u) >> 22];
    if (slot.Key != key) [[unlikely]] {
        slot.Message = catalog_.Match(frame.id, frame.extended);
        slot.Key = key;
    }
    return slot.Message;
}

void SignalSeries::Seen(const dbc::Message& message) {
    std::uint8_t& seen = messageSeen_[message.Ordinal];
    if (seen == 0) {
        seen = 1;
        ++messagesMatched_;
    }
}

void SignalSeries::Frame(const CanFrame& f, std::uint64_t number, const FrameTime& time,
                         const TimeAxis& axis, std::int64_t bucket) {
    if (f.error || f.remote || !f.hasData) return;
    timed_ = time.Valid() && std::isfinite(time.Seconds);
    bucket_ = bucket;
    level_ = grid_.Level();
    const std::span<const std::uint8_t> data(f.data.data(),
                                             std::min<std::size_t>(f.len, f.data.size()));
    if (f.extended) {
        const std::uint32_t id = f.id & kCanIdMask29;
        const bool transport = j1939::IsTransportId(id);
        if (!filtering_ || filter_.Matches(DecodeJ1939(id))) {
            if (const dbc::Message* m = MatchFrame(f)) {
                Seen(*m);
                if (messageWanted_[m->Ordinal] != 0) {
                    Decode(*m, data, static_cast<std::uint8_t>(id), f.iface);
                }
            } else if (!transport) {
                ++unmatchedJ1939_;
            }
        }
        if (transport) [[unlikely]] {
            j1939::Frame frame;
            frame.id = id;
            frame.data = data;
            frame.bus = f.iface;
            frame.hasTime = time.Valid();
            frame.seconds = axis.TimeoutSeconds(time);
            frame.line = number;
            transport_->Reassembler.Feed(frame);
        }
    } else if (!filtering_) {
        if (const dbc::Message* m = MatchFrame(f)) {
            Seen(*m);
            if (messageWanted_[m->Ordinal] != 0) Decode(*m, data, kNoSource, f.iface);
        } else {
            ++unmatched11_;
        }
    }
}

void SignalSeries::Transported(std::uint32_t pgn, std::uint8_t sa, std::optional<std::uint8_t> da,
                               std::span<const std::uint8_t> data, std::string_view bus) {
    if (((pgn >> 8) & 0xFF) < 240) pgn &= ~0xFFu;
    if (filtering_) {
        J1939Identifier id{};
        id.Pgn = static_cast<std::int32_t>(pgn);
        id.SourceAddress = sa;
        id.DestinationAddress = da;
        if (!filter_.Matches(id)) return;
    }
    const dbc::Message* m = catalog_.MatchPgn(pgn, sa);
    if (m == nullptr) {
        ++unmatchedJ1939_;
        return;
    }
    Seen(*m);
    if (messageWanted_[m->Ordinal] != 0) Decode(*m, data, sa, bus);
}

void SignalSeries::Decode(const dbc::Message& message, std::span<const std::uint8_t> data,
                          std::uint16_t sa, std::string_view busName) {
    const int bus = buses_.Index(busName);
    if (bus < 0) [[unlikely]] {
        ++dropped_;
        return;
    }
    const std::uint64_t key =
        std::uint64_t{message.Ordinal} << 32 | static_cast<std::uint64_t>(bus) << 16 | sa;
    SlotCache& cached = slotCache_[(key * 0x9E3779B97F4A7C15u) >> 54];
    if (cached.Key != key) [[unlikely]] {
        std::unique_ptr<Slot>& slot = slots_[key];
        if (!slot) {
            slot = std::make_unique<Slot>();
            slot->BySignal.resize(message.Signals.size(), nullptr);
        }
        cached.Key = key;
        cached.Found = slot.get();
    }
    Slot& slot = *cached.Found;
    const dbc::Signal* const first = message.Signals.data();
    beyond_ += decoder_.Decode(message, data, wanted_.data(),
                               [&](const dbc::Signal& s, const dbc::SignalValue& v) {
                                   const auto place = static_cast<std::size_t>(&s - first);
                                   Series* series = slot.BySignal[place];
                                   if (series == nullptr) [[unlikely]] {
                                       series = SeriesOf(slot, message, place, bus, sa);
                                       if (series == nullptr) {
                                           ++dropped_;
                                           return;
                                       }
                                   }
                                   Sample(*series, v);
                               });
}

SignalSeries::Series* SignalSeries::SeriesOf(Slot& slot, const dbc::Message& message,
                                             std::size_t place, int bus, std::uint16_t sa) {
    if (series_.size() == kMaxSeries) return nullptr;
    auto series = std::make_unique<Series>();
    series->Message = &message;
    const dbc::Signal& signal = message.Signals[place];
    series->Signal = &signal;
    series->KeyFlip =
        (signal.Signed ? kTop : 0) ^ (signal.Factor.Value < 0 ? ~std::uint64_t{0} : 0);
    series->Bus = static_cast<std::uint16_t>(bus);
    series->Sa = sa;
    slot.BySignal[place] = series.get();
    series_.push_back(std::move(series));
    return series_.back().get();
}

void SignalSeries::Sample(Series& series, const dbc::SignalValue& value) {
    const dbc::Signal& s = *series.Signal;
    const bool number =
        value.Status == dbc::SignalStatus::Ok &&
        (s.Type == dbc::ValueType::Integer || dbc::SignalDecoder::FiniteFloat(s, value.Bits));
    const bool floating = s.Type == dbc::ValueType::Float32 || s.Type == dbc::ValueType::Float64;
    const std::uint64_t key = !number    ? 0
                              : floating ? OrderKey(s, value.Bits)
                                         : value.Bits ^ series.KeyFlip;
    if (series.Samples++ == 0) {
        series.FirstBits = value.Bits;
        series.FirstKey = key;
        series.FirstStatus = number                                  ? dbc::SignalStatus::Ok
                             : value.Status == dbc::SignalStatus::Ok ? dbc::SignalStatus::Error
                                                                     : value.Status;
    } else if (!series.Changed) {
        const dbc::SignalStatus status = number ? dbc::SignalStatus::Ok
                                         : value.Status == dbc::SignalStatus::Ok
                                             ? dbc::SignalStatus::Error
                                             : value.Status;
        series.Changed = status != series.FirstStatus || (number && key != series.FirstKey);
    }
    if (!timed_) return;
    bool fresh;
    Cell* cell = &series.Values.At(bucket_, level_, fresh);
    if (fresh && ++held_ > kMaxHeldBuckets) [[unlikely]] {
        // Every bucket twice as wide; the cell is looked up again.
        Hold();
        cell = &series.Values.At(bucket_, level_, fresh);
    }
    if (!number) return;
    const std::uint64_t at = ++samples_;
    if (cell->Count++ == 0) {
        cell->First = cell->Last = value.Bits;
        cell->MinKey = cell->MaxKey = key;
        cell->FirstAt = cell->LastAt = at;
        return;
    }
    cell->Last = value.Bits;
    cell->LastAt = at;
    cell->MinKey = key < cell->MinKey ? key : cell->MinKey;
    cell->MaxKey = key > cell->MaxKey ? key : cell->MaxKey;
}

void SignalSeries::Hold() {
    while (held_ > kMaxHeldBuckets / 2 && grid_.Level() < TimeGrid::kLastLevel) {
        grid_.Coarsen();
        held_ = 0;
        for (const auto& series : series_) {
            series->Values.CatchUp(grid_.Level());
            held_ += series->Values.Entries().size();
        }
    }
    bucket_ = TimeGrid::Shifted(bucket_, grid_.Level() - level_);
    level_ = grid_.Level();
}

const std::vector<std::unique_ptr<SignalSeries::Series>>& SignalSeries::AllSeries() {
    for (const auto& series : series_) series->Values.CatchUp(grid_.Level());
    return series_;
}

}  // namespace varnock::cli
