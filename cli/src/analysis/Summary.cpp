#include "analysis/Summary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "varnock/J1939.h"
#include "varnock/j1939/Pgns.h"

namespace varnock::cli {

namespace {

constexpr std::size_t kFirstSlotCount = 1024;

// The high half of the product: every bit of the key, the bus's among them,
// moves it.
std::size_t SlotOf(std::uint32_t key, std::size_t slotCount) noexcept {
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15u) >> 32) &
           (slotCount - 1);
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
    reassembler_.Finish();  // what is still open ends incomplete
    if (!axis_.SawShortStamps()) return;
    const bool asTimes = axis_.ShortStampsAreTimes();
    for (std::size_t i = 0; i < rowCount_; ++i) {
        Row& row = RowAt(i);
        if (row.Pending.Count == 0) continue;
        row.Done.Add(row.Pending.Read(asTimes));
        row.Pending = {};
    }
}

inline void SummaryBuilder::Count(Row& row, const LogLine& line, bool kept,
                                  const FrameTime& time) noexcept {
    ++row.Frames;
    const CanFrame& frame = line.frame;
    if (frame.time.size() - 1 >= kMaxTimeText) {  // none, or too long to be one
        row.Chain = 0;
        return;
    }
    if (kept) [[unlikely]] {
        row.Times.Add(ClockOf(line, time));
        return KeptTime(row, time);
    }
    // candump's log format: the time as written is the number.
    if (IsCopiedTime(line)) [[likely]] {
        row.Times.Add(CopiedClock(frame.time));
        return Time(row, frame.Seconds());
    }
    OtherTime(row, line);
}

void SummaryBuilder::OtherTime(Row& row, const LogLine& line) noexcept {
    // Any other time counts from one start for the whole input: periods need
    // no more; a delta is always kept.
    if (line.frame.timeBase != TimeBase::Absolute) {
        row.Times.Add(ClockOf(line, FrameTime{}));
        row.Chain = 0;
        return;
    }
    const FrameTime time = axis_.Read(line);
    row.Times.Add(ClockOf(line, time));
    Time(row, time.Since);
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
    const int bus = buses_.Index(frame.iface);
    if (bus < 0) [[unlikely]] {
        ++untracked_;
        return;
    }
    const IdSlot& slot = IdSlotOf(frame.id, static_cast<std::uint32_t>(bus));
    if (slot.Found != nullptr) Count(*slot.Found, recognised, kept, time);
    if (slot.Transport) [[unlikely]]
        FeedTransport(recognised, number, kept, time);
}

void SummaryBuilder::FeedTransport(const LogLine& line, std::uint64_t number, bool kept,
                                   const FrameTime& time) {
    const CanFrame& frame = line.frame;
    if (frame.remote || !frame.hasData) return;
    j1939::Frame fed;
    fed.id = frame.id & kCanIdMask29;
    fed.data = std::span<const std::uint8_t>(frame.data.data(),
                                             std::min<std::size_t>(frame.len, frame.data.size()));
    fed.bus = frame.iface;
    fed.line = number;
    // Time-outs are checked on the axis's clock for them, as `messages` does.
    double seconds = std::numeric_limits<double>::quiet_NaN();
    if (kept) {
        seconds = axis_.TimeoutSeconds(time);
    } else if (frame.timeBase == TimeBase::Absolute) {
        seconds = frame.Seconds();
    }
    fed.hasTime = !std::isnan(seconds);
    if (fed.hasTime) fed.seconds = seconds;
    feeding_ = &line;
    feedingLine_ = number;
    feedingKept_ = kept;
    feedingTime_ = time;
    reassembler_.Feed(fed);
    feeding_ = nullptr;
}

void SummaryBuilder::OnMessage(const j1939::Message& message) {
    // Frames of a bus the reassembler cannot tell apart come back as single
    // frames: they are on their own rows already.
    if (message.transport == j1939::Transport::Single) return;
    // A complete message counts on the frame that completed it; a session
    // that ended incomplete counts apart, whatever ended it (a frame, a
    // time-out, the end of the input).
    if (message.complete && (feeding_ == nullptr || message.line != feedingLine_)) return;
    J1939Identifier id{};
    id.Pgn = static_cast<std::int32_t>(message.pgn & 0x3FFFF);
    id.SourceAddress = message.sa;
    id.DestinationAddress = message.da;
    if (!filter_.Matches(id)) return;
    const int bus = buses_.Index(message.bus);
    if (bus < 0) return;  // its frames were not counted
    Row& row =
        Find(static_cast<std::uint32_t>(bus) << 28 | static_cast<std::uint32_t>(id.Pgn) << 10 |
             static_cast<std::uint32_t>(message.sa) << 2 |
             static_cast<std::uint32_t>(message.transport));
    if (!message.complete) {
        ++row.Incomplete;
        return;
    }
    // A message sent by RTS/CTS or ETP goes to its session's destination,
    // whatever the format of the PGN it carries.
    if (message.da) row.Destinations.set(*message.da);
    Count(row, *feeding_, feedingKept_, feedingTime_);
}

void SummaryBuilder::KeptTime(Row& row, const FrameTime& time) noexcept {
    if (!time.Valid()) {
        row.Chain = 0;
        return;
    }
    if (!time.Short) return Time(row, time.Since);
    const std::uint32_t tag = ChainTag(input_, true);
    if (row.Chain == tag) {
        row.Pending.Add(time.Seconds - row.ChainSeconds, time.Summed - row.ChainSummed);
    }
    row.Chain = tag;
    row.ChainSeconds = time.Seconds;
    row.ChainSummed = time.Summed;
}

void SummaryBuilder::FillIdSlot(IdSlot& slot, std::uint32_t canId, std::uint32_t bus) {
    const J1939Identifier id = DecodeJ1939(canId);
    slot.Id = canId;
    slot.Bus = bus;
    slot.Found = nullptr;
    slot.Transport = j1939::IsTransportId(canId);
    if (filter_.Matches(id)) {
        Row& row = Find(bus << 28 | static_cast<std::uint32_t>(id.Pgn) << 10 |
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
    const std::vector<std::uint32_t> ranks = buses_.Ranks();
    std::sort(rows.begin(), rows.end(), [&ranks](const Row* a, const Row* b) {
        if (a->Bus() != b->Bus()) return ranks[a->Bus()] < ranks[b->Bus()];
        return a->Key < b->Key;
    });
    return rows;
}

}  // namespace varnock::cli
