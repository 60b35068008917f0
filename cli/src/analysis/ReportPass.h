#pragma once

// `report`'s one pass over the logs: a consumer (logs/Inputs.h) that feeds
// each line to every aggregate the page shows, as each of their own
// subcommands would feed it: `summary`'s rows (Summary.h), `nodes`'
// (Nodes.h), `dtcs`' through a MessageStream (Dtcs.h, J1939Messages.h), and
// those of the page alone: the load of each bus (BusLoad.h), when each node
// was heard and each trouble code listed, the transport sessions
// (Timelines.h), and with DBC files the signals (SignalSeries.h), all on one
// TimeGrid. It also counts what the overview shows: lines, frames by kind,
// the inputs.
//
// Threaded, the pass reads on two threads, or three with DBC files
// (LineHandoff.h): the reading thread recognises the lines and keeps the
// table of `summary`; the aggregates on the time grid and `nodes`' table
// read the frames on the second, and the signals on the third. The signals keep a grid of their
// own, which gets the same times: the two are made one when the pass ends (TimeGrid::Join). What
// the pass gives does not depend on the threads: it is the same threaded or not, and may be read
// once End() has returned.

// Each frame's time is read on the axis `log` writes as `seconds`
// (TimeAxis(true)), once for the grid and once for the signals' grid. Memory is that of the
// aggregates, none of which grows with the log's length.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/BusLoad.h"
#include "analysis/Dtcs.h"
#include "analysis/Filter.h"
#include "analysis/J1939Messages.h"
#include "analysis/Nodes.h"
#include "analysis/SignalSeries.h"
#include "analysis/Summary.h"
#include "analysis/TimeAxis.h"
#include "analysis/TimeGrid.h"
#include "analysis/Timelines.h"
#include "dbc/DbcCatalog.h"
#include "logs/Input.h"
#include "logs/LineHandoff.h"
#include "logs/LogLine.h"

namespace varnock::cli {

class ReportPass {
public:
    struct InputFacts {
        std::string Name;
        std::uint64_t Lines = 0;
        std::uint64_t Frames = 0;
        std::uint32_t Formats = 0;  // a bit per LogFormat of its frame lines
    };

    struct Counts {
        std::uint64_t Lines = 0;
        std::uint64_t Frames = 0;
        std::uint64_t Standard = 0;  // 11-bit
        std::uint64_t Extended = 0;  // 29-bit, no error frame
        std::uint64_t ErrorFrames = 0;
        std::uint64_t Remote = 0;
        std::uint64_t Fd = 0;
        std::uint64_t Untimed = 0;  // frames without a time
        std::uint64_t Refused = 0;  // lines no format knows, overlong lines among them
        std::uint64_t Comments = 0;
        std::uint64_t Headers = 0;
        // Every time read is the log's as written (no date, no start added,
        // nothing summed): `summary`'s first and last are on the axis.
        bool TimesAsWritten = true;
    };

    // The filter, the catalog and the patterns outlive the pass; without a
    // catalog no signal is read. Threaded, the aggregates on the grid read
    // the frames on a second thread.
    ReportPass(const FrameFilter& filter, BitRates rates, const dbc::Catalog* catalog,
               const SignalPatterns& patterns, bool threaded);
    ~ReportPass();
    ReportPass(const ReportPass&) = delete;
    ReportPass& operator=(const ReportPass&) = delete;

    void BeginInput(std::string_view name);
    void Line(const InputLine& line, std::uint64_t number, const LogLine& recognised);
    void Piece(const InputLine& line, std::uint64_t number);

    // Ends the last input, and waits for the second thread to read every
    // frame. No line may come after it.
    void End();

    const Counts& Totals() const noexcept { return counts_; }
    const std::vector<InputFacts>& Inputs() const noexcept { return inputs_; }
    // The grid of every timeline and series, once the pass has ended.
    const TimeGrid& Grid() const noexcept { return timed_.Grid; }
    // Doubles the width of every bucket of the grid, for every timeline.
    void Coarsen() noexcept;
    SummaryBuilder& Summary() noexcept { return summary_; }
    const NodeTable& Nodes() const noexcept { return timed_.Nodes; }
    const DtcTable& Dtcs() const noexcept { return timed_.Dtcs; }
    BusLoad& Load() noexcept { return timed_.Load; }
    HeardTimeline& Heard() noexcept { return timed_.Heard; }
    FaultTimeline& Faults() noexcept { return timed_.Faults; }
    const TransportTally& Transport() const noexcept { return timed_.Transport; }
    const j1939::Reassembler& Reassembler() const noexcept { return timed_.Stream.Reassembler(); }
    // Counts the transport anomalies of the messages' reassembly (the
    // summary's own, of the same frames, are not counted again). Before
    // the first line.
    void UseAnomalies(TransportAnomalies& anomalies) noexcept {
        timed_.Stream.UseAnomalies(anomalies);
    }
    // Null without a catalog.
    SignalSeries* Signals() noexcept { return plotted_ ? &plotted_->Series : nullptr; }

private:
    // The frame line being read, and its time on the axis (NaN: none).
    struct Current {
        std::uint64_t Line = 0;
        double Seconds = 0;
    };

    // What the MessageStream hands out, handed to the tables that take it.
    // A message comes with the time of the frame that completed it, which
    // the pass has read: the stream's clock says it as written.
    struct Messages {
        static constexpr bool kKeepsEndTimes = false;
        DtcTable& Dtcs;
        FaultTimeline& Faults;
        TransportTally& Transport;
        const Current& Frame;

        static bool Wants(std::uint32_t canId) noexcept { return DtcTable::Wants(canId); }
        void BeginInput(std::string_view name) { Dtcs.BeginInput(name); }
        void Message(const j1939::Message& message, const MessageClock& clock) {
            Dtcs.Message(message, clock);
            Faults.Message(message, message.line == Frame.Line ? Frame.Seconds : clock.seconds);
            Transport.Message(message);
        }
    };

    // The aggregates that read each frame's time and place it on the grid,
    // the nodes, and the frames' counts by kind.
    struct Timed {
        Timed(const FrameFilter& filter, BitRates rates);
        void BeginInput(std::string_view name);
        void Line(std::uint64_t number, const LogLine& recognised);
        void End();

        TimeAxis Axis{true};
        TimeGrid Grid;
        NodeTable Nodes;
        DtcTable Dtcs;
        FaultTimeline Faults;
        TransportTally Transport;
        Current Frame;
        Messages Handler{Dtcs, Faults, Transport, Frame};
        MessageStream<Messages> Stream{Handler};
        BusLoad Load;
        HeardTimeline Heard;
        std::uint64_t Untimed = 0;
        bool TimesAsWritten = true;
        // The frames by kind, and the frames and formats of each input: the
        // counts of the overview that this thread keeps.
        Counts Kinds;
        std::vector<InputFacts> Inputs;
    };

    // The signals, on a grid of their own.
    struct Plotted {
        Plotted(const dbc::Catalog& catalog, const FrameFilter& filter,
                const SignalPatterns& patterns)
            : Series(catalog, filter, Grid, patterns) {}
        void BeginInput(std::string_view name);
        void Line(std::uint64_t number, const LogLine& recognised);
        void End() { Series.End(); }

        TimeAxis Axis{true};
        TimeGrid Grid;
        SignalSeries Series;
    };

    Counts counts_;
    std::vector<InputFacts> inputs_;
    SummaryBuilder summary_;
    Timed timed_;
    std::unique_ptr<Plotted> plotted_;  // with a catalog
    // The frames to both, each on a thread of its own (the signals' only
    // with a catalog), or straight on the reading thread.
    LineHandoff<Timed, Plotted> handoff_;
};

}  // namespace varnock::cli
