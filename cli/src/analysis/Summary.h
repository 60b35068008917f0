#pragma once

// What `summary` gathers: one row per (bus, PGN, source address, transport) with
// its frames, the destination addresses seen, the first and last timestamp as
// written and the periods between its frames within an input: their mean,
// shortest and longest, over the intervals in which the time went forward,
// and how many intervals went back (a merged or edited log).
//
// Every 29-bit frame counts on its own row, the transport protocols' frames
// (TP.CM, TP.DT, ETP.CM, ETP.DT) among them. Those frames are also fed to a
// transport reassembler (varnock/j1939/Transport.h), whatever the filter
// keeps, and each message it completes counts as one frame on the row of the
// PGN it carries, its originator and its transport (BAM, RTS/CTS, ETP), at
// the time of the frame that completed it. A session that ends incomplete
// counts in its row's Incomplete instead (a row may hold only those).
//
// The time of each frame is read on its input's axis (TimeAxis.h), as `log`
// reads it: a row keeps its first and last frame's time as written and as
// `log`'s seconds (FrameClock.h); its periods are taken from the times
// without a file header's start time added. candump
// screen stamps of -td and -tz, which are written alike, are decided for the
// whole input at its end: stamps that never decrease are times since the
// start, any others deltas. Until then a row keeps the periods of both
// readings.
//
// The bus is the frame's interface as written (BusNames.h): the same PGN from
// one address on can0 and can1 makes two rows, each with its own periods. At
// most kMaxBuses buses are kept; frames on any more are not counted:
// UntrackedFrames() says how many.
//
// Memory: a row is at most kMaxRowSize bytes whatever the input holds (a
// time longer than kMaxTimeText characters counts as none), and there is at
// most one row for each of the kMaxRows (PGN, source address, transport)
// keys on each bus, with 4 to 16 bytes of index each: 1.1 GB for a bus that
// holds every pair as single frames, under a megabyte for a real bus's few
// hundred; the reassembler's own memory is bounded by its limits.

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "analysis/BusNames.h"
#include "analysis/Filter.h"
#include "analysis/FrameClock.h"
#include "analysis/TimeAxis.h"
#include "analysis/TransportAnomalies.h"
#include "analysis/WrittenTime.h"
#include "logs/Input.h"
#include "logs/LogLine.h"
#include "varnock/PgnNameTable.h"
#include "varnock/j1939/Transport.h"

namespace varnock::cli {

// The intervals between a row's frames, in seconds.
struct Periods {
    double Sum = 0;  // of those that went forward
    double Min = std::numeric_limits<double>::infinity();
    double Max = 0;
    std::uint64_t Forward = 0;  // an interval of 0 goes forward
    std::uint64_t Back = 0;

    void Add(double interval) noexcept {
        if (interval < 0) {
            ++Back;
            return;
        }
        Sum += interval;
        Min = interval < Min ? interval : Min;
        Max = interval > Max ? interval : Max;
        ++Forward;
    }
    void Add(const Periods& other) noexcept;
};

// A row's intervals between candump screen stamps, read both ways until the
// end of the input says which holds: as times and as deltas summed.
struct ShortStampPeriods {
    double TimesSum = 0;
    double TimesMin = std::numeric_limits<double>::infinity();
    double TimesMax = 0;
    double DeltasSum = 0;
    double DeltasMin = std::numeric_limits<double>::infinity();
    double DeltasMax = 0;
    std::uint64_t Count = 0;

    // `asTimes` goes back only in an input whose stamps are deltas.
    void Add(double asTimes, double asDeltas) noexcept {
        TimesSum += asTimes;
        TimesMin = asTimes < TimesMin ? asTimes : TimesMin;
        TimesMax = asTimes > TimesMax ? asTimes : TimesMax;
        DeltasSum += asDeltas;
        DeltasMin = asDeltas < DeltasMin ? asDeltas : DeltasMin;
        DeltasMax = asDeltas > DeltasMax ? asDeltas : DeltasMax;
        ++Count;
    }
    Periods Read(bool asTimes) const noexcept;
};

class SummaryBuilder final : private j1939::MessageSink {
public:
    struct Row {
        // bus << 28 | PGN << 10 | source address << 2 | transport
        std::uint32_t Key = 0;
        // The previous frame's time is kept when it had one: ChainTag(input,
        // short) of its input and kind, else 0.
        std::uint32_t Chain = 0;
        std::uint64_t Frames = 0;
        std::uint64_t Incomplete = 0;  // transport sessions that ended without their message
        std::bitset<256> Destinations;
        RowTimes Times;  // of the first and last frame with a time
        double ChainSeconds = 0;
        double ChainSummed = 0;
        Periods Done;
        ShortStampPeriods Pending;  // of the current input

        std::uint16_t Bus() const noexcept { return static_cast<std::uint16_t>(Key >> 28); }
        std::int32_t Pgn() const noexcept { return static_cast<std::int32_t>(Key >> 10 & 0x3FFFF); }
        std::uint8_t SourceAddress() const noexcept { return static_cast<std::uint8_t>(Key >> 2); }
        j1939::Transport Transport() const noexcept {
            return static_cast<j1939::Transport>(Key & 3);
        }
    };
    static constexpr std::size_t kMaxRowSize = 256;
    // There is at most one row per (PGN, source address, transport) on a
    // bus: 4 data pages of 240 PDU1 and 4096 PDU2 PGNs, from 256 addresses,
    // in 4 ways.
    static constexpr std::size_t kMaxRows = std::size_t{4} * (240 + 4096) * 256 * 4;
    // The buses a key tells apart.
    static constexpr std::size_t kMaxBuses = 16;

    // `filter` outlives the builder.
    explicit SummaryBuilder(const FrameFilter& filter);
    ~SummaryBuilder() override;

    void BeginInput(std::string_view name);
    void Line(const InputLine& line, std::uint64_t number, const LogLine& recognised);
    // Counts the transport anomalies (TransportAnomalies.h); `anomalies`
    // outlives the builder.
    void UseAnomalies(TransportAnomalies& anomalies) noexcept { anomalies_ = &anomalies; }
    void Piece(const InputLine&, std::uint64_t) noexcept {}

    // Ends the last input and gives the rows, sorted by bus name, PGN,
    // source address and transport. No line may come after it.
    std::vector<const Row*> Finish();

    std::string_view BusName(const Row& row) const noexcept { return buses_.Name(row.Bus()); }
    std::uint64_t UntrackedFrames() const noexcept { return untracked_; }

private:
    // The rows of recent identifiers, direct-mapped: a log holds a few hundred
    // identifiers at most, each on many lines.
    struct IdSlot {
        std::uint32_t Id = kNoId;
        std::uint32_t Bus = 0;
        bool Transport = false;  // a transport protocol's frame: fed to the reassembler
        Row* Found = nullptr;    // nullptr when the filter drops the identifier
    };
    static constexpr std::uint32_t kNoId = 0xFFFFFFFF;  // no 29-bit identifier
    static constexpr int kIdSlotBits = 10;  // 16 KiB: few collisions among a bus's identifiers
    // The rows in chunks that never move: memory grows a chunk at a time, and
    // a row stays where it is.
    static constexpr std::size_t kChunkRows = 1024;

    // The slot of a 29-bit identifier on a bus, filled.
    const IdSlot& IdSlotOf(std::uint32_t canId, std::uint32_t bus) {
        IdSlot& slot = idSlots_[((canId + bus * 0x9E3779B9u) * 2654435761u) >> (32 - kIdSlotBits)];
        if (slot.Id != canId || slot.Bus != bus) [[unlikely]]
            FillIdSlot(slot, canId, bus);
        return slot;
    }
    void FillIdSlot(IdSlot& slot, std::uint32_t canId, std::uint32_t bus);
    // Counts a frame, or a message completed by it, on `row`; `time` is the
    // frame's when `kept`. Inlined into Line(), where it is most of the work
    // for each frame (a call costs summary about 5%).
    [[gnu::always_inline]] inline void Count(Row& row, const LogLine& line, bool kept,
                                             const FrameTime& time) noexcept;
    // Counts the time of a frame that has a time no longer than kMaxTimeText
    // and was not kept.
    void OtherTime(Row& row, const LogLine& line) noexcept;
    // Feeds a transport protocol's frame to the reassembler.
    void FeedTransport(const LogLine& line, std::uint64_t number, bool kept, const FrameTime& time);
    void OnMessage(const j1939::Message& message) override;
    void OnAnomaly(const j1939::Anomaly& anomaly) override {
        if (anomalies_ != nullptr) anomalies_->Add(anomaly);
    }
    Row& Find(std::uint32_t key);
    Row& RowAt(std::size_t index) noexcept {
        return chunks_[index / kChunkRows][index % kChunkRows];
    }
    void Grow();
    // Folds the periods of the candump screen stamps of the input that ended
    // into their rows, read as the whole input says.
    void EndInput();
    // The frame's time, which it has, for `row`.
    void Time(Row& row, double seconds) noexcept {
        const std::uint32_t tag = ChainTag(input_, false);
        if (row.Chain == tag) row.Done.Add(seconds - row.ChainSeconds);
        row.Chain = tag;
        row.ChainSeconds = seconds;
    }
    void KeptTime(Row& row, const FrameTime& time) noexcept;
    static std::uint32_t ChainTag(std::uint32_t input, bool shortStamp) noexcept {
        return input << 1 | (shortStamp ? 1u : 0u);
    }

    const FrameFilter& filter_;
    BusNames buses_{kMaxBuses};
    std::uint64_t untracked_ = 0;
    TimeAxis axis_{true};
    std::vector<std::vector<Row>> chunks_;
    std::size_t rowCount_ = 0;
    std::vector<std::uint32_t> slots_;  // open addressing: 1 + row index, 0 for free
    std::uint32_t input_ = 0;
    std::vector<IdSlot> idSlots_;
    j1939::Reassembler reassembler_{*this};
    TransportAnomalies* anomalies_ = nullptr;
    // The transport frame being fed, for the messages it completes.
    const LogLine* feeding_ = nullptr;
    std::uint64_t feedingLine_ = 0;
    bool feedingKept_ = false;
    FrameTime feedingTime_;
};

}  // namespace varnock::cli
