#pragma once

// The J1939 messages of the logs read, for `messages` and `dtcs`: each 29-bit
// data frame (classic or FD; no remote request, no bare identifier) is fed to
// the transport reassembler (varnock/j1939/Transport.h), which hands out the
// single-frame messages at once and the transported ones when their session
// completes or ends. One reassembler serves all inputs; the sessions still
// open at the end of an input end there ("input ended").
//
// The reassembler is given each frame's interface as its bus, its line
// number, and its time for the transport time-outs as the axis places it
// (TimeAxis::TimeoutSeconds(): candump's -td/-tz stamps decided as every
// subcommand decides them; deltas summed).
//
// A message is reported with the time of the frame that completed or ended
// it. A session that the input's end ended is reported on its last frame,
// whose time is looked up among the times of the last kRecentFrames
// transport frames (RecentFrameTimes); a frame further back than that shows
// no time.
//
// A handler has
//   static constexpr bool kKeepsEndTimes;  // whether it reports sessions the input's end ended
//   bool Wants(std::uint32_t canId);       // whether a frame outside the transport protocols
//                                          // matters to it (the others are not fed)
//   void BeginInput(std::string_view name);
//   void Message(const j1939::Message&, const MessageClock&);

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "analysis/FrameClock.h"
#include "analysis/TimeAxis.h"
#include "analysis/TransportAnomalies.h"
#include "logs/Input.h"
#include "logs/LogLine.h"
#include "varnock/J1939.h"
#include "varnock/j1939/Pgns.h"
#include "varnock/j1939/Transport.h"

namespace varnock::cli {

// Whether a 29-bit identifier is one of the transport protocols'.
inline bool IsTransportFrame(std::uint32_t canId) noexcept { return j1939::IsTransportId(canId); }

// The clocks of an input's recent transport frames, by line.
class RecentFrameTimes {
public:
    static constexpr std::size_t kRecentFrames = 8192;

    RecentFrameTimes() : entries_(std::make_unique<Entry[]>(kRecentFrames)) {}

    void Clear() noexcept { count_ = 0; }

    // Line numbers must increase from one call to the next until Clear().
    void Add(std::uint64_t line, const MessageClock& clock) noexcept {
        Entry& e = entries_[count_++ % kRecentFrames];
        e.Line = line;
        e.Seconds = clock.seconds;
        e.Form = clock.form;
        e.Milliseconds = clock.milliseconds;
        e.Size = static_cast<std::uint8_t>(std::min(clock.time.size(), kMaxTimeText + 1));
        if (e.Size <= kMaxTimeText) {
            std::copy_n(clock.time.data(), e.Size, e.Text.data());
        } else if (e.Form == SecondsForm::Copy || e.Form == SecondsForm::Decimal) {
            e.Form = SecondsForm::Fixed;  // the text is not kept
        }
    }

    // The clock of `line` when it is among the recent frames; its time is
    // valid until the next Add() or Clear().
    bool Find(std::uint64_t line, MessageClock& clock) const noexcept {
        std::uint64_t low = count_ > kRecentFrames ? count_ - kRecentFrames : 0;
        std::uint64_t high = count_;
        while (low < high) {
            const std::uint64_t middle = low + (high - low) / 2;
            if (entries_[middle % kRecentFrames].Line < line) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        if (low == count_) return false;
        const Entry& e = entries_[low % kRecentFrames];
        if (e.Line != line) return false;
        clock.time =
            e.Size <= kMaxTimeText ? std::string_view(e.Text.data(), e.Size) : std::string_view();
        clock.seconds = e.Seconds;
        clock.form = e.Form;
        clock.milliseconds = e.Milliseconds;
        return true;
    }

private:
    struct Entry {
        std::uint64_t Line = 0;
        double Seconds = 0;
        std::array<char, kMaxTimeText> Text{};
        std::uint8_t Size = 0;  // kMaxTimeText + 1: a longer text, not kept
        SecondsForm Form = SecondsForm::None;
        bool Milliseconds = false;
    };
    std::unique_ptr<Entry[]> entries_;
    std::uint64_t count_ = 0;
};

template <class Handler>
class MessageStream final : private j1939::MessageSink {
public:
    explicit MessageStream(Handler& handler, j1939::TransportLimits limits = {})
        : handler_(handler), reassembler_(*this, limits) {}

    // Counts the transport anomalies and the diagnostic messages' trailing
    // bytes (TransportAnomalies.h); `anomalies` outlives the stream.
    void UseAnomalies(TransportAnomalies& anomalies) noexcept { anomalies_ = &anomalies; }

    void BeginInput(std::string_view name) {
        EndInput();
        axis_.BeginInput();
        if (anomalies_ != nullptr) anomalies_->BeginInput(name);
        handler_.BeginInput(name);
    }

    void Line(const InputLine&, std::uint64_t number, const LogLine& recognised) {
        if (recognised.kind != LineKind::Frame) return;
        const CanFrame& f = recognised.frame;
        if (!f.extended || f.error || f.remote || !f.hasData ||
            !(IsTransportFrame(f.id) || handler_.Wants(f.id))) {
            if (TimeAxis::Keeps(f)) [[unlikely]]
                axis_.Read(recognised);  // a delta counts for the times after it
            return;
        }
        const bool transport = IsTransportFrame(f.id);
        if (!transport && IsCopiedTime(recognised) && !MayExpire(f.time)) [[likely]] {
            // No session can time out before this frame's whole second is
            // over: what the reassembler would hand out for it is known
            // without reading its time.
            clock_.time = f.time;
            clock_.form = SecondsForm::Copy;
            clock_.milliseconds = false;
            EmitSingle(f, number);
            return;
        }
        const FrameTime time = axis_.Read(recognised);
        clock_ = ClockOf(recognised, time);
        frame_.seconds = axis_.TimeoutSeconds(time);
        frame_.hasTime = !std::isnan(frame_.seconds);
        line_ = number;
        frame_.id = f.id & kCanIdMask29;
        frame_.data = std::span<const std::uint8_t>(f.data.data(),
                                                    std::min<std::size_t>(f.len, f.data.size()));
        frame_.bus = f.iface;
        frame_.line = number;
        if constexpr (Handler::kKeepsEndTimes) {
            if (transport) times_.Add(number, clock_);
        }
        reassembler_.Feed(frame_);
    }

    void Piece(const InputLine&, std::uint64_t) noexcept {}

    // Ends the sessions of the last input.
    void End() { EndInput(); }

    const j1939::Reassembler& Reassembler() const noexcept { return reassembler_; }

private:
    // Whether an open session may time out at the time `time`, candump's
    // seconds as written (digits, no leading zero, an optional fraction):
    // whether its whole seconds reach those of the earliest deadline.
    bool MayExpire(std::string_view time) noexcept {
        const double deadline = reassembler_.EarliestDeadline();
        if (deadline != deadline_) {
            deadline_ = deadline;
            deadlineSize_ = 0;  // none: any time may reach it
            if (std::isinf(deadline) && deadline > 0) {
                deadlineSize_ = kNoDeadline;
            } else if (deadline >= 0 && deadline < 1e18) {
                const auto whole = static_cast<std::uint64_t>(deadline);
                deadlineSize_ = static_cast<std::size_t>(
                    std::to_chars(deadlineText_.data(), deadlineText_.data() + 20, whole).ptr -
                    deadlineText_.data());
            }
        }
        if (deadlineSize_ == kNoDeadline) return false;
        // Fewer whole digits: earlier. More: not earlier (a digit where the
        // point would be).
        const std::size_t n = deadlineSize_;
        if (time.size() < n) return false;
        if (time.size() > n && time[n] != '.') return true;
        // As many: the digits decide, eight at a time.
        std::size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 8 <= n; i += 8) {
                std::uint64_t a, b;
                std::memcpy(&a, time.data() + i, sizeof a);
                std::memcpy(&b, deadlineText_.data() + i, sizeof b);
                if (a != b) return __builtin_bswap64(a) > __builtin_bswap64(b);
            }
        }
        for (; i < n; ++i) {
            if (time[i] != deadlineText_[i]) return time[i] > deadlineText_[i];
        }
        return true;
    }

    // The single-frame message of `f`, as the reassembler would hand it out.
    void EmitSingle(const CanFrame& f, std::uint64_t number) {
        const J1939Identifier id = DecodeJ1939(f.id);
        j1939::Message& m = single_;
        m.pgn = static_cast<std::uint32_t>(id.Pgn);
        m.sa = id.SourceAddress;
        m.da = id.DestinationAddress;
        m.priority = id.Priority;
        m.data = std::span<const std::uint8_t>(f.data.data(),
                                               std::min<std::size_t>(f.len, f.data.size()));
        m.size = static_cast<std::uint32_t>(m.data.size());
        m.bus = f.iface;
        m.startLine = m.line = number;
        if (anomalies_ != nullptr) anomalies_->CheckDiagnostic(m);
        handler_.Message(m, clock_);
    }

    void EndInput() {
        line_ = 0;  // no frame: the sessions end on their last frames
        reassembler_.Finish();
        times_.Clear();
    }

    void OnAnomaly(const j1939::Anomaly& anomaly) override {
        if (anomalies_ != nullptr) anomalies_->Add(anomaly);
    }

    void OnMessage(const j1939::Message& message) override {
        if (anomalies_ != nullptr) anomalies_->CheckDiagnostic(message);
        if (message.line == line_) [[likely]] {
            handler_.Message(message, clock_);
            return;
        }
        MessageClock clock;
        if (!times_.Find(message.line, clock) && message.hasTime) {
            clock.seconds = message.seconds;
            clock.form = SecondsForm::Fixed;
        }
        handler_.Message(message, clock);
    }

    Handler& handler_;
    TransportAnomalies* anomalies_ = nullptr;
    j1939::Reassembler reassembler_;
    TimeAxis axis_{true};
    RecentFrameTimes times_;
    j1939::Frame frame_;
    MessageClock clock_;
    std::uint64_t line_ = 0;  // the frame being fed; 0 for none
    j1939::Message single_;
    // The earliest deadline and its whole seconds in decimal, for MayExpire().
    static constexpr std::size_t kNoDeadline = 99;
    double deadline_ = 0;
    std::array<char, 24> deadlineText_{};
    std::size_t deadlineSize_ = 0;
};

}  // namespace varnock::cli
