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
// Each frame's time is read once, on the axis `log` writes as `seconds`
// (TimeAxis(true)), and placed on the grid once. Memory is that of the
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
    // catalog no signal is read.
    ReportPass(const FrameFilter& filter, BitRates rates, const dbc::Catalog* catalog,
               const SignalPatterns& patterns);
    ~ReportPass();
    ReportPass(const ReportPass&) = delete;
    ReportPass& operator=(const ReportPass&) = delete;

    void BeginInput(std::string_view name);
    void Line(const InputLine& line, std::uint64_t number, const LogLine& recognised);
    void Piece(const InputLine& line, std::uint64_t number);

    // Ends the last input. No line may come after it.
    void End();

    const Counts& Totals() const noexcept { return counts_; }
    const std::vector<InputFacts>& Inputs() const noexcept { return inputs_; }
    TimeGrid& Grid() noexcept { return grid_; }
    SummaryBuilder& Summary() noexcept { return summary_; }
    const NodeTable& Nodes() const noexcept { return nodes_; }
    const DtcTable& Dtcs() const noexcept { return dtcs_; }
    BusLoad& Load() noexcept { return load_; }
    HeardTimeline& Heard() noexcept { return heard_; }
    FaultTimeline& Faults() noexcept { return faults_; }
    const TransportTally& Transport() const noexcept { return transport_; }
    const j1939::Reassembler& Reassembler() const noexcept { return stream_.Reassembler(); }
    // Counts the transport anomalies of the messages' reassembly (the
    // summary's own, of the same frames, are not counted again).
    void UseAnomalies(TransportAnomalies& anomalies) noexcept { stream_.UseAnomalies(anomalies); }
    // Null without a catalog.
    SignalSeries* Signals() noexcept { return signals_.get(); }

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

    Counts counts_;
    std::vector<InputFacts> inputs_;
    TimeAxis axis_{true};
    TimeGrid grid_;
    SummaryBuilder summary_;
    NodeTable nodes_;
    DtcTable dtcs_;
    FaultTimeline faults_;
    TransportTally transport_;
    Current current_;
    Messages messages_{dtcs_, faults_, transport_, current_};
    MessageStream<Messages> stream_{messages_};
    BusLoad load_;
    HeardTimeline heard_;
    std::unique_ptr<SignalSeries> signals_;
};

}  // namespace varnock::cli
