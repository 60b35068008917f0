#include "analysis/Summary.h"

#include <algorithm>
#include <vector>

#include "varnock/J1939.h"
#include "varnock/j1939/Pgns.h"

namespace varnock::cli {

namespace {

constexpr std::size_t kFirstSlotCount = 1024;

std::size_t SlotOf(std::uint32_t key, std::size_t slotCount) noexcept {
    return (key * 2654435761u) & (slotCount - 1);
}

static_assert(sizeof(SummaryBuilder::Row) <= SummaryBuilder::kMaxRowSize);

}  // namespace

void Periods::Add(const Periods& other) noexcept {
    Sum += other.Sum;
    Min = other.Min < Min ? other.Min : Min;
    Max = other.Max > Max ? other.Max : Max;
    Forward += other.Forward;
    Back += other.Back;
}

Periods ShortStampPeriods::Read(bool asTimes) const noexcept {
    Periods p;
    p.Sum = asTimes ? TimesSum : DeltasSum;
    p.Min = asTimes ? TimesMin : DeltasMin;
    p.Max = asTimes ? TimesMax : DeltasMax;
    p.Forward = Count;
    return p;
}

SummaryBuilder::SummaryBuilder(const FrameFilter& filter)
    : filter_(filter), slots_(kFirstSlotCount, 0), idSlots_(std::size_t{1} << kIdSlotBits) {}

SummaryBuilder::~SummaryBuilder() = default;

void SummaryBuilder::BeginInput(std::string_view name) {
    EndInput();
    if (anomalies_ != nullptr) anomalies_->BeginInput(name);
    axis_.BeginInput();
    ++input_;
}

void SummaryBuilder::EndInput() {
    reassembler_.Finish();  // what is still open ends incomplete, uncounted
    if (!axis_.SawShortStamps()) return;
    const bool asTimes = axis_.ShortStampsAreTimes();
    for (std::size_t i = 0; i < rowCount_; ++i) {
        Row& row = RowAt(i);
        if (row.Pending.Count == 0) continue;
        row.Done.Add(row.Pending.Read(asTimes));
        row.Pending = {};
    }
}

inline void SummaryBuilder::Count(Row& row, const CanFrame& frame, bool kept,
                                  const FrameTime& time) noexcept {
    ++row.Frames;
    if (frame.time.size() - 1 >= kMaxTimeText) {  // none, or too long to be one
        row.Chain = 0;
        return;
    }
    if (row.First.Empty()) row.First.Assign(frame.time);
    row.Last.Assign(frame.time);
    if (kept) [[unlikely]]
        return KeptTime(row, time);
    // Any other time counts from one start for the whole input: periods need
    // no more.
    if (frame.timeBase != TimeBase::Absolute) {
        row.Chain = 0;
        return;
    }
    Time(row, frame.Seconds());
}

void SummaryBuilder::Line(const InputLine&, std::uint64_t number, const LogLine& recognised) {
    if (recognised.kind != LineKind::Frame) return;
    const CanFrame& frame = recognised.frame;
    // A delta counts for the times after it whatever frame it is on; a date
    // is read in order for the hour the clocks go back.
    const bool kept = TimeAxis::Keeps(frame);
    FrameTime time;
    if (kept) [[unlikely]]
        time = axis_.Read(recognised);
    if (!frame.extended || frame.error) return;
    const IdSlot& slot = IdSlotOf(frame.id);
    if (slot.Found != nullptr) Count(*slot.Found, frame, kept, time);
    if (slot.Transport) [[unlikely]]
        FeedTransport(frame, number, kept, time);
}

void SummaryBuilder::FeedTransport(const CanFrame& frame, std::uint64_t number, bool kept,
                                   const FrameTime& time) {
    if (frame.remote || !frame.hasData) return;
    j1939::Frame fed;
    fed.id = frame.id & kCanIdMask29;
    fed.data = std::span<const std::uint8_t>(frame.data.data(),
                                             std::min<std::size_t>(frame.len, frame.data.size()));
    fed.bus = frame.iface;
    fed.line = number;
    // Time-outs are checked on times from one start only, as `messages` does.
    if (frame.timeBase == TimeBase::Absolute) {
        fed.seconds = kept ? time.Seconds : frame.Seconds();
        fed.hasTime = !std::isnan(fed.seconds);
    }
    feeding_ = &frame;
    feedingLine_ = number;
    feedingKept_ = kept;
    feedingTime_ = time;
    reassembler_.Feed(fed);
    feeding_ = nullptr;
}

void SummaryBuilder::OnMessage(const j1939::Message& message) {
    // Frames of a bus the reassembler cannot tell apart come back as single
    // frames: they are on their own rows already.
    if (!message.complete || message.transport == j1939::Transport::Single) return;
    if (feeding_ == nullptr || message.line != feedingLine_) return;
    J1939Identifier id{};
    id.Pgn = static_cast<std::int32_t>(message.pgn & 0x3FFFF);
    id.SourceAddress = message.sa;
    id.DestinationAddress = message.da;
    if (!filter_.Matches(id)) return;
    Row& row = Find(static_cast<std::uint32_t>(id.Pgn) << 10 |
                    static_cast<std::uint32_t>(message.sa) << 2 |
                    static_cast<std::uint32_t>(message.transport));
    if (message.da && IsPdu1Format((id.Pgn >> 8) & 0xFF)) row.Destinations.set(*message.da);
    Count(row, *feeding_, feedingKept_, feedingTime_);
}

void SummaryBuilder::KeptTime(Row& row, const FrameTime& time) noexcept {
    if (!time.Valid()) {
        row.Chain = 0;
        return;
    }
    if (!time.Short) return Time(row, time.Seconds);
    const std::uint32_t tag = ChainTag(input_, true);
    if (row.Chain == tag) {
        row.Pending.Add(time.Seconds - row.ChainSeconds, time.Summed - row.ChainSummed);
    }
    row.Chain = tag;
    row.ChainSeconds = time.Seconds;
    row.ChainSummed = time.Summed;
}

void SummaryBuilder::FillIdSlot(IdSlot& slot, std::uint32_t canId) {
    const J1939Identifier id = DecodeJ1939(canId);
    slot.Id = canId;
    slot.Found = nullptr;
    slot.Transport = j1939::IsTransportId(canId);
    if (filter_.Matches(id)) {
        Row& row = Find(static_cast<std::uint32_t>(id.Pgn) << 10 |
                        static_cast<std::uint32_t>(id.SourceAddress) << 2 |
                        static_cast<std::uint32_t>(j1939::Transport::Single));
        if (id.DestinationAddress) row.Destinations.set(*id.DestinationAddress);
        slot.Found = &row;
    }
}

SummaryBuilder::Row& SummaryBuilder::Find(std::uint32_t key) {
    for (std::size_t slot = SlotOf(key, slots_.size());; slot = (slot + 1) & (slots_.size() - 1)) {
        const std::uint32_t entry = slots_[slot];
        if (entry == 0) {
            if (2 * (rowCount_ + 1) > slots_.size()) {
                Grow();
                return Find(key);
            }
            if (rowCount_ % kChunkRows == 0) chunks_.emplace_back().reserve(kChunkRows);
            Row& row = chunks_.back().emplace_back();
            row.Key = key;
            slots_[slot] = static_cast<std::uint32_t>(++rowCount_);
            return row;
        }
        Row& row = RowAt(entry - 1);
        if (row.Key == key) return row;
    }
}

void SummaryBuilder::Grow() {
    std::vector<std::uint32_t> slots(2 * slots_.size(), 0);
    for (std::size_t i = 0; i < rowCount_; ++i) {
        std::size_t slot = SlotOf(RowAt(i).Key, slots.size());
        while (slots[slot] != 0) slot = (slot + 1) & (slots.size() - 1);
        slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
    slots_.swap(slots);
}

std::vector<const SummaryBuilder::Row*> SummaryBuilder::Finish() {
    EndInput();
    // The index of keys is done with: its memory goes before the order's comes.
    slots_ = {};
    std::vector<const Row*> rows;
    rows.reserve(rowCount_);
    for (const std::vector<Row>& chunk : chunks_) {
        for (const Row& row : chunk) rows.push_back(&row);
    }
    std::sort(rows.begin(), rows.end(), [](const Row* a, const Row* b) { return a->Key < b->Key; });
    return rows;
}

}  // namespace varnock::cli
