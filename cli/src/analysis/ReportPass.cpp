#include "analysis/ReportPass.h"

#include <cmath>
#include <limits>

namespace varnock::cli {

ReportPass::ReportPass(const FrameFilter& filter, BitRates rates, const dbc::Catalog* catalog,
                       const SignalPatterns& patterns)
    : summary_(filter),
      nodes_(filter),
      dtcs_(filter),
      faults_(grid_, filter),
      load_(grid_, std::move(rates)),
      heard_(grid_, filter) {
    if (catalog != nullptr) {
        signals_ = std::make_unique<SignalSeries>(*catalog, filter, grid_, patterns);
    }
}

ReportPass::~ReportPass() = default;

void ReportPass::BeginInput(std::string_view name) {
    inputs_.push_back({std::string(name), 0, 0, 0});
    axis_.BeginInput();
    summary_.BeginInput(name);
    nodes_.BeginInput(name);
    stream_.BeginInput(name);
    if (signals_) signals_->BeginInput();
}

void ReportPass::Piece(const InputLine& line, std::uint64_t number) {
    summary_.Piece(line, number);
    nodes_.Piece(line, number);
    stream_.Piece(line, number);
    if (line.complete) {
        ++counts_.Lines;
        ++counts_.Refused;
        ++inputs_.back().Lines;
    }
}

void ReportPass::Line(const InputLine& line, std::uint64_t number, const LogLine& recognised) {
    ++counts_.Lines;
    ++inputs_.back().Lines;
    FrameTime time;
    if (recognised.kind == LineKind::Frame) {
        // The frame's time first: the messages it completes take it.
        time = axis_.Read(recognised);
        current_.Line = number;
        current_.Seconds = time.Valid() && std::isfinite(time.Seconds)
                               ? time.Seconds
                               : std::numeric_limits<double>::quiet_NaN();
    }
    summary_.Line(line, number, recognised);
    nodes_.Line(line, number, recognised);
    stream_.Line(line, number, recognised);
    switch (recognised.kind) {
        case LineKind::Frame: break;
        case LineKind::Other: ++counts_.Refused; return;
        case LineKind::Comment: ++counts_.Comments; return;
        case LineKind::Header: ++counts_.Headers; return;
        case LineKind::Empty: return;
    }
    const CanFrame& f = recognised.frame;
    ++counts_.Frames;
    InputFacts& input = inputs_.back();
    ++input.Frames;
    input.Formats |= 1u << static_cast<unsigned>(recognised.format);
    if (f.error) {
        ++counts_.ErrorFrames;
    } else if (f.extended) {
        ++counts_.Extended;
    } else {
        ++counts_.Standard;
    }
    if (f.remote) ++counts_.Remote;
    if (f.fd) ++counts_.Fd;

    const bool timed = !std::isnan(current_.Seconds);
    std::int64_t bucket = 0;
    if (timed) {
        bucket = grid_.Place(current_.Seconds);
        if (!time.AsWritten || time.Short) counts_.TimesAsWritten = false;
    } else {
        ++counts_.Untimed;
    }
    load_.Frame(f, current_.Seconds, bucket);
    if (timed) heard_.Frame(f, bucket);
    if (signals_) signals_->Frame(f, number, time, axis_, bucket);
}

void ReportPass::End() {
    stream_.End();
    if (signals_) signals_->End();
}

}  // namespace varnock::cli
