#pragma once

// What `report` plots of the signals: the values that the DBC files decode
// from the log, as `signals` decodes them (frames matched as
// dbc::Catalog::Match says, the transported messages once reassembled and
// matched by PGN and source, the filter on both), each signal from each
// (bus, source address) a series of its own.
//
// A series keeps, for each bucket of the time grid (TimeGrid.h), the first,
// smallest, largest and last value in it (first and last in the log's order), so that no spike is
// lost however long the log; a value without a number (a J1939 "not available", an error, a float
// that is none) counts as a sample but not in a bucket's values. The values are kept as their raw
// bits and written as `signals` writes them (dbc/SignalText.h); the smallest and largest are
// compared by value through an order-keeping key of the raw bits.
//
// A series whose every sample is the first one's (the same value, or the
// same status) is constant; its buckets are kept all the same.
//
// Memory: at most kMaxSeries series (the samples of any more are counted in
// DroppedSamples()), each at most one cell per bucket of the grid; when all
// series together hold kMaxHeldBuckets cells, every bucket of the grid is
// made twice as wide. Signals of more than 64 bits (texts) are not plotted.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/Buckets.h"
#include "analysis/BusNames.h"
#include "analysis/Filter.h"
#include "analysis/TimeAxis.h"
#include "analysis/TimeGrid.h"
#include "dbc/DbcCatalog.h"
#include "dbc/SignalDecoder.h"
#include "logs/LogLine.h"

namespace varnock::cli {

// Which signals are plotted: those whose message name matches any of
// `Messages` and whose name or long name matches any of `Signals` (shell
// wildcards, as `signals` takes them); an empty list matches all.
struct SignalPatterns {
    std::vector<std::string> Messages;
    std::vector<std::string> Signals;
};

// The raw bits of a signal's value as a key that orders as the values do,
// and back.
std::uint64_t OrderKey(const dbc::Signal& signal, std::uint64_t bits) noexcept;
std::uint64_t BitsOfKey(const dbc::Signal& signal, std::uint64_t key) noexcept;

class SignalSeries {
public:
    static constexpr std::size_t kMaxSeries = 4096;
    static constexpr std::size_t kMaxHeldBuckets = std::size_t{1} << 19;
    static constexpr std::size_t kMaxBuses = 16;
    static constexpr std::uint16_t kNoSource = 256;  // an 11-bit frame's

    struct Cell {
        std::uint64_t First = 0;  // raw bits
        std::uint64_t Last = 0;
        std::uint64_t MinKey = 0;  // OrderKey()
        std::uint64_t MaxKey = 0;
        // When the first and last came among all samples: in the log's
        // order, which is not the buckets' where its time went back.
        std::uint64_t FirstAt = 0;
        std::uint64_t LastAt = 0;
        std::uint32_t Count = 0;  // values with a number; none: a gap

        void Merge(const Cell& other) noexcept {
            if (other.Count == 0) return;
            if (Count == 0) {
                *this = other;
                return;
            }
            if (other.FirstAt < FirstAt) {
                First = other.First;
                FirstAt = other.FirstAt;
            }
            if (other.LastAt > LastAt) {
                Last = other.Last;
                LastAt = other.LastAt;
            }
            MinKey = other.MinKey < MinKey ? other.MinKey : MinKey;
            MaxKey = other.MaxKey > MaxKey ? other.MaxKey : MaxKey;
            Count += other.Count;
        }
    };

    struct Series {
        const dbc::Message* Message = nullptr;
        const dbc::Signal* Signal = nullptr;
        std::uint16_t Bus = 0;
        std::uint16_t Sa = kNoSource;
        std::uint64_t Samples = 0;
        std::uint64_t FirstBits = 0;  // of the first sample
        std::uint64_t FirstKey = 0;   // its OrderKey(), when it has a number
        std::uint64_t KeyFlip = 0;    // OrderKey() of a signal but a float's: the bits XOR it
        dbc::SignalStatus FirstStatus = dbc::SignalStatus::Ok;
        bool Changed = false;
        Buckets<Cell> Values;
    };

    // The catalog (sealed), the filter and the grid outlive the series.
    SignalSeries(const dbc::Catalog& catalog, const FrameFilter& filter, TimeGrid& grid,
                 const SignalPatterns& patterns);
    ~SignalSeries();
    SignalSeries(const SignalSeries&) = delete;
    SignalSeries& operator=(const SignalSeries&) = delete;

    std::size_t SelectedSignals() const noexcept { return selectedSignals_; }

    void BeginInput();
    // A frame line's frame at `time` on the log's axis (TimeAxis(true)), read
    // from `axis`, placed on the grid in `bucket` when it has a time.
    void Frame(const CanFrame& frame, std::uint64_t number, const FrameTime& time,
               const TimeAxis& axis, std::int64_t bucket);
    // Ends the last input's transport sessions.
    void End();

    // The series, caught up with the grid, in the order of their first sample.
    const std::vector<std::unique_ptr<Series>>& AllSeries();
    std::string_view BusName(const Series& series) const noexcept {
        return buses_.Name(series.Bus);
    }
    // DBC messages that matched a frame or a transported message, selected or not.
    std::size_t MessagesMatched() const noexcept { return messagesMatched_; }
    // 29-bit frames (no transport frame) and transported messages that no
    // DBC message matched; 11-bit frames that none matched.
    std::uint64_t UnmatchedJ1939() const noexcept { return unmatchedJ1939_; }
    std::uint64_t Unmatched11Bit() const noexcept { return unmatched11_; }
    std::uint64_t DroppedSamples() const noexcept { return dropped_; }
    std::uint64_t SignalsBeyondData() const noexcept { return beyond_; }

private:
    struct Transport;
    // The series of a message's signals from one bus and source.
    struct Slot {
        std::vector<Series*> BySignal;  // by the signal's place in the message
    };

    const dbc::Message* MatchFrame(const CanFrame& frame);
    void Seen(const dbc::Message& message);
    void Transported(std::uint32_t pgn, std::uint8_t sa, std::optional<std::uint8_t> da,
                     std::span<const std::uint8_t> data, std::string_view bus);
    void Decode(const dbc::Message& message, std::span<const std::uint8_t> data, std::uint16_t sa,
                std::string_view bus);
    Series* SeriesOf(Slot& slot, const dbc::Message& message, std::size_t place, int bus,
                     std::uint16_t sa);
    void Sample(Series& series, const dbc::SignalValue& value);
    void Hold();

    const dbc::Catalog& catalog_;
    const FrameFilter& filter_;
    bool filtering_;
    TimeGrid& grid_;
    std::vector<std::uint8_t> wanted_;         // per signal ordinal
    std::vector<std::uint8_t> messageWanted_;  // per message ordinal
    std::vector<std::uint8_t> messageSeen_;    // per message ordinal
    std::size_t selectedSignals_ = 0;
    std::size_t messagesMatched_ = 0;
    dbc::SignalDecoder decoder_;
    std::unique_ptr<Transport> transport_;
    BusNames buses_{kMaxBuses};

    struct MatchSlot {
        std::uint32_t Key = 0xFFFFFFFF;  // id | extended << 31; no identifier has it
        const dbc::Message* Message = nullptr;
    };
    std::vector<MatchSlot> matches_;
    struct SlotCache {
        std::uint64_t Key = ~std::uint64_t{0};
        Slot* Found = nullptr;
    };
    std::vector<SlotCache> slotCache_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Slot>> slots_;
    std::vector<std::unique_ptr<Series>> series_;

    // The frame being read.
    bool timed_ = false;
    std::int64_t bucket_ = 0;
    int level_ = TimeGrid::kFirstLevel;

    std::size_t held_ = 0;       // cells of all series
    std::uint64_t samples_ = 0;  // of all series: each sample's place in the log
    std::uint64_t unmatchedJ1939_ = 0;
    std::uint64_t unmatched11_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t beyond_ = 0;
};

}  // namespace varnock::cli
