#pragma once

// What `report` shows over time beside the load and the signals, on the
// buckets of a TimeGrid (TimeGrid.h):
//
// HeardTimeline  when each (bus, source address) sent a 29-bit frame that
//                passes the filter: the rows of `nodes` (Nodes.h), as runs of
//                buckets in which it was heard.
// FaultTimeline  each trouble code of the DM1 and DM2 messages that pass the
//                filter (the rows of `dtcs`, Dtcs.h), and each lamp of those
//                messages that is on: from a message of a source that lists
//                it to the last message of that source, in an unbroken line
//                of that source's messages, that still does. A message that
//                no longer lists it ends the run; one that lists it again
//                starts a new one. Fed, as DtcTable is, by a MessageStream.
// TransportTally the transported messages (BAM, RTS/CTS, ETP) that the same
//                stream reassembled, by kind: how many completed and how
//                many ended incomplete, and for which reasons.
//
// Memory: a run list holds at most one run per bucket; at most kMaxBuses
// buses of 256 sources are heard, and at most kMaxCodes codes and lamps on
// kMaxBuses buses are followed (the reports of any more are counted in
// Dropped()); at most kMaxReasons reasons are told apart.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/Buckets.h"
#include "analysis/BusNames.h"
#include "analysis/Filter.h"
#include "analysis/J1939Messages.h"
#include "analysis/TimeGrid.h"
#include "logs/LogLine.h"
#include "varnock/j1939/Diagnostics.h"
#include "varnock/j1939/Transport.h"

namespace varnock::cli {

class HeardTimeline {
public:
    static constexpr std::size_t kMaxBuses = 16;

    struct Node {
        std::uint16_t Bus = 0;
        std::uint8_t Sa = 0;
        Runs Heard;
    };

    HeardTimeline(TimeGrid& grid, const FrameFilter& filter)
        : grid_(grid), filter_(filter), filtering_(filter.Active()), nodes_(kMaxBuses * 256) {}

    // A frame line's frame, placed on the grid in `bucket` (it has a time).
    void Frame(const CanFrame& frame, std::int64_t bucket);

    // The nodes heard, caught up with the grid, by bus (in the order first
    // seen) and address.
    std::vector<const Node*> Nodes();
    std::string_view BusName(const Node& node) const noexcept { return buses_.Name(node.Bus); }

private:
    TimeGrid& grid_;
    const FrameFilter& filter_;
    bool filtering_;
    BusNames buses_{kMaxBuses};
    std::vector<std::unique_ptr<Node>> nodes_;
};

class FaultTimeline {
public:
    static constexpr bool kKeepsEndTimes = false;
    static constexpr std::size_t kMaxCodes = 1024;
    static constexpr std::size_t kMaxBuses = 64;

    // The lamps as rows of their own: Spn is kLampSpn and Fmi the lamp, in
    // the order of the message's bits (MIL, RSL, AWL, PL).
    static constexpr std::uint32_t kLampSpn = 0xFFFFFFFF;
    static constexpr std::array<std::string_view, 4> kLampNames = {"MIL", "RSL", "AWL", "PL"};

    struct Code {
        std::uint16_t Bus = 0;
        std::uint8_t Sa = 0;
        std::uint32_t Pgn = 0;  // DM1 or DM2
        std::uint32_t Spn = 0;  // kLampSpn for a lamp
        std::uint8_t Fmi = 0;
        std::uint8_t Oc = 0;  // of the last message that listed it
        double Listed = 0;    // the time of that message
        bool Open = false;    // listed by its source's last message
        Runs Active;
    };

    FaultTimeline(TimeGrid& grid, const FrameFilter& filter)
        : grid_(grid), filter_(filter), filtering_(filter.Active()) {}

    static bool Wants(std::uint32_t canId) noexcept;
    // A message of a MessageStream, at `seconds` on the log's axis (NaN:
    // no time).
    void Message(const j1939::Message& message, double seconds);

    // The codes and lamps, caught up with the grid, in the order first listed.
    const std::vector<std::unique_ptr<Code>>& Codes();
    std::string_view BusName(const Code& code) const noexcept { return buses_.Name(code.Bus); }
    std::uint64_t Dropped() const noexcept { return dropped_; }

private:
    struct Source {
        std::vector<Code*> Open;  // listed by its last message
    };
    Code* Find(std::uint16_t bus, std::uint8_t sa, std::uint32_t pgn, std::uint32_t spn,
               std::uint8_t fmi);
    void List(Code& code, double seconds, std::int64_t bucket, std::vector<Code*>& open);

    TimeGrid& grid_;
    const FrameFilter& filter_;
    bool filtering_;
    BusNames buses_{kMaxBuses};
    std::unordered_map<std::uint64_t, Source> sources_;
    std::unordered_map<std::uint64_t, Code*> byKey_;
    std::vector<std::unique_ptr<Code>> codes_;
    std::vector<Code*> listing_;  // reused
    std::uint64_t dropped_ = 0;
};

class TransportTally {
public:
    static constexpr std::size_t kMaxReasons = 64;

    struct Kind {
        std::uint64_t Complete = 0;
        std::uint64_t Incomplete = 0;
    };
    struct Reason {
        j1939::Transport Kind = j1939::Transport::Bam;
        std::string Text;
        std::uint64_t Count = 0;
    };

    void Message(const j1939::Message& message);

    // By kind: BAM, RTS/CTS, ETP (Transport's values less one).
    const std::array<Kind, 3>& Kinds() const noexcept { return kinds_; }
    const std::vector<Reason>& Reasons() const noexcept { return reasons_; }
    // Incomplete sessions whose reason was past the kMaxReasons told apart.
    std::uint64_t OtherReasons() const noexcept { return other_; }

private:
    std::array<Kind, 3> kinds_{};
    std::vector<Reason> reasons_;
    std::uint64_t other_ = 0;
};

}  // namespace varnock::cli
