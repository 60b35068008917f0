#pragma once

// What `report` shows of each bus's load: per interface, the frames and
// their bits on the wire (FrameBits.h) in each bucket of the time grid, and
// over the whole log, its busiest second (the most bits in one whole second
// of the log's clock) and its mean.
//
// Every frame with a time counts, whatever the filters: the load is the
// bus's, not the frames chosen. Error frames (candump's error reports) are
// not frames on the wire and count on their own. At most kMaxBuses
// interfaces are kept; the frames of any more count in UntrackedFrames().

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Buckets.h"
#include "analysis/BusNames.h"
#include "analysis/FrameBits.h"
#include "analysis/TimeGrid.h"
#include "logs/LogLine.h"

namespace varnock::cli {

// The bit rate of each interface: a default and some by name.
struct BitRates {
    std::uint32_t Default = 250000;  // J1939-11's
    std::vector<std::pair<std::string, std::uint32_t>> ByName;

    std::uint32_t Of(std::string_view name) const noexcept {
        for (const auto& [bus, rate] : ByName) {
            if (bus == name) return rate;
        }
        return Default;
    }
};

class BusLoad {
public:
    static constexpr std::size_t kMaxBuses = 16;

    struct Cell {
        std::uint32_t Frames = 0;
        std::uint64_t Bits = 0;
        void Merge(const Cell& later) noexcept {
            Frames += later.Frames;
            Bits += later.Bits;
        }
    };

    struct Bus {
        std::string Name;
        std::uint32_t BitRate = 0;
        std::uint64_t Frames = 0;  // with a time or not
        std::uint64_t Bits = 0;
        std::uint64_t ErrorFrames = 0;
        double First = 0;  // of the frames with a time
        double Last = 0;
        std::uint64_t LastBits = 0;  // of the frame at Last
        bool Timed = false;
        // The busiest whole second so far, and the one being counted.
        std::uint64_t PeakBits = 0;
        double PeakSecond = 0;
        std::uint64_t SecondBits = 0;
        double Second = 0;
        bool InSecond = false;
        Buckets<Cell> Timeline;

        // The share of the bit rate, in percent: over the busiest second, and
        // over the time from the first frame to the end of the last.
        double PeakLoad() const noexcept;
        double MeanLoad() const noexcept;
        // The start of the busiest second.
        double PeakAt() const noexcept {
            return InSecond && SecondBits > PeakBits ? Second : PeakSecond;
        }
    };

    BusLoad(TimeGrid& grid, BitRates rates) : grid_(grid), rates_(std::move(rates)) {}

    // A frame line's frame, at `seconds` on the log's clock (NaN: no time),
    // placed on the grid in `bucket`.
    void Frame(const CanFrame& frame, double seconds, std::int64_t bucket);

    // The buses in the order first seen, caught up with the grid.
    const std::vector<std::unique_ptr<Bus>>& Buses();
    std::uint64_t UntrackedFrames() const noexcept { return untracked_; }

private:
    Bus& BusOf(int index, std::string_view name) {
        const auto at = static_cast<std::size_t>(index);
        return at < buses_.size() ? *buses_[at] : NewBus(name);  // a new one is the next
    }
    Bus& NewBus(std::string_view name);
    void CloseSecond(Bus& bus) noexcept;

    TimeGrid& grid_;
    BitRates rates_;
    BusNames names_{kMaxBuses};
    FrameBitCounter bits_;
    std::vector<std::unique_ptr<Bus>> buses_;
    std::uint64_t untracked_ = 0;
};

}  // namespace varnock::cli
