#include "analysis/ReportPass.h"

#include <cmath>
#include <limits>

namespace varnock::cli {

namespace {

// The frame's time on the axis, NaN when it has none.
double SecondsOf(const FrameTime& time) noexcept {
    return time.Valid() && std::isfinite(time.Seconds) ? time.Seconds
                                                       : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

ReportPass::Timed::Timed(const FrameFilter& filter, BitRates rates)
    : Nodes(filter),
      Dtcs(filter),
      Faults(Grid, filter),
      Load(Grid, std::move(rates)),
      Heard(Grid, filter) {}

void ReportPass::Timed::BeginInput(std::string_view name) {
    Inputs.emplace_back();
    Axis.BeginInput();
    Nodes.BeginInput(name);
    Stream.BeginInput(name);
}

void ReportPass::Timed::Line(std::uint64_t number, const LogLine& recognised) {
    // The frame's time first: the messages it completes take it.
    // The frame's time first: the messages it completes take it, and the
    // first time on the grid is a frame's, as on the signals' grid.
    const FrameTime time = Axis.Read(recognised);
    Frame.Line = number;
    Frame.Seconds = SecondsOf(time);
    const bool timed = !std::isnan(Frame.Seconds);
    std::int64_t bucket = 0;
    if (timed) {
        bucket = Grid.Place(Frame.Seconds);
        if (!time.AsWritten || time.Short) TimesAsWritten = false;
    } else {
        ++Untimed;
    }
    const int level = Grid.Level();
    Nodes.Line(InputLine{}, number, recognised);
    Stream.Line(InputLine{}, number, recognised);
    // A message's time may have widened the buckets.
    bucket = TimeGrid::Shifted(bucket, Grid.Level() - level);
    const CanFrame& f = recognised.frame;
    Load.Frame(f, Frame.Seconds, bucket);
    if (timed) Heard.Frame(f, bucket);
    ++Kinds.Frames;
    InputFacts& input = Inputs.back();
    ++input.Frames;
    input.Formats |= 1u << static_cast<unsigned>(recognised.format);
    if (f.error) {
        ++Kinds.ErrorFrames;
    } else if (f.extended) {
        ++Kinds.Extended;
    } else {
        ++Kinds.Standard;
    }
    if (f.remote) ++Kinds.Remote;
    if (f.fd) ++Kinds.Fd;
}

void ReportPass::Timed::End() { Stream.End(); }

void ReportPass::Plotted::BeginInput(std::string_view) {
    Axis.BeginInput();
    Series.BeginInput();
}

void ReportPass::Plotted::Line(std::uint64_t number, const LogLine& recognised) {
    const FrameTime time = Axis.Read(recognised);
    const double seconds = SecondsOf(time);
    const std::int64_t bucket = std::isnan(seconds) ? 0 : Grid.Place(seconds);
    Series.Frame(recognised.frame, number, time, Axis, bucket);
}

ReportPass::ReportPass(const FrameFilter& filter, BitRates rates, const dbc::Catalog* catalog,
                       const SignalPatterns& patterns, bool threaded)
    : summary_(filter),
      timed_(filter, std::move(rates)),
      plotted_(catalog != nullptr ? std::make_unique<Plotted>(*catalog, filter, patterns)
                                  : nullptr),
      handoff_(threaded, &timed_, plotted_.get()) {}

ReportPass::~ReportPass() = default;

void ReportPass::BeginInput(std::string_view name) {
    inputs_.push_back({std::string(name), 0, 0, 0});
    summary_.BeginInput(name);
    handoff_.BeginInput(name);
}

void ReportPass::Piece(const InputLine& line, std::uint64_t number) {
    summary_.Piece(line, number);
    if (line.complete) {
        ++counts_.Lines;
        ++counts_.Refused;
        ++inputs_.back().Lines;
    }
}

void ReportPass::Line(const InputLine& line, std::uint64_t number, const LogLine& recognised) {
    ++counts_.Lines;
    ++inputs_.back().Lines;
    summary_.Line(line, number, recognised);
    switch (recognised.kind) {
        case LineKind::Frame: break;
        case LineKind::Other: ++counts_.Refused; return;
        case LineKind::Comment: ++counts_.Comments; return;
        case LineKind::Header: ++counts_.Headers; return;
        case LineKind::Empty: return;
    }
    handoff_.Line(number, recognised);
}

void ReportPass::End() {
    handoff_.Finish();
    timed_.End();
    if (plotted_) {
        plotted_->End();
        timed_.Grid.Join(plotted_->Grid);
    }
    counts_.Untimed = timed_.Untimed;
    counts_.TimesAsWritten = timed_.TimesAsWritten;
    const Counts& kinds = timed_.Kinds;
    counts_.Frames = kinds.Frames;
    counts_.Standard = kinds.Standard;
    counts_.Extended = kinds.Extended;
    counts_.ErrorFrames = kinds.ErrorFrames;
    counts_.Remote = kinds.Remote;
    counts_.Fd = kinds.Fd;
    for (std::size_t i = 0; i < inputs_.size() && i < timed_.Inputs.size(); ++i) {
        inputs_[i].Frames = timed_.Inputs[i].Frames;
        inputs_[i].Formats = timed_.Inputs[i].Formats;
    }
}

void ReportPass::Coarsen() noexcept {
    timed_.Grid.Coarsen();
    if (plotted_) plotted_->Grid.Coarsen();
}

}  // namespace varnock::cli
