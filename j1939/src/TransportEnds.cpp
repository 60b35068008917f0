// How the reassembler's sessions come out as messages: a frame of another
// parameter group at once, a session complete with its bytes, and a session
// that ends short of its message with the reason: its time-out, the input's
// end, an abort (with the name of its reason code), or whatever the frame
// that ended it broke.

#include <algorithm>
#include <cstdio>
#include <span>

#include "TransportFrames.h"
#include "TransportSessions.h"
#include "varnock/J1939.h"
#include "varnock/j1939/Transport.h"

namespace varnock::j1939 {

namespace detail {

namespace {

// Connection abort reasons. 1 to 12 and 250 as the Linux kernel's J1939
// stack names them (net/can/j1939/transport.c, j1939_xtp_abort_to_str);
// J1939-21 leaves 251 to 255 to J1939-71's ranges of a one-byte parameter,
// named here as public summaries of J1939-71 name them.
struct AbortReason {
    std::uint8_t code;
    const char* name;
};
constexpr AbortReason kAbortReasons[] = {
    {1, "already in one or more connection-managed sessions and cannot support another"},
    {2,
     "system resources were needed for another task so this connection-managed session "
     "was terminated"},
    {3, "a time-out occurred and this is the connection abort to close the session"},
    {4, "CTS messages received when data transfer is in progress"},
    {5, "maximum retransmit request limit reached"},
    {6, "unexpected data transfer packet"},
    {7, "bad sequence number and software is not able to recover"},
    {8, "duplicate sequence number and software is not able to recover"},
    {9, "unexpected EDPO packet (ETP) or message size greater than 1785 bytes (TP)"},
    {10, "unexpected EDPO PGN (PGN in EDPO is bad)"},
    {11, "EDPO number of packets is greater than CTS"},
    {12, "bad EDPO offset"},
    {250, "any other reason"},
    {251, "parameter-specific indicator"},
    {252, "reserved"},
    {253, "reserved"},
    {254, "error indicator"},
};

}  // namespace

std::string_view TimeOutText(std::span<char> text, Timer timer, Transport kind, double gap) {
    const char* name = "T1";
    const char* without = "without a data packet";
    switch (timer) {
        case Timer::T1: break;
        case Timer::T2:
            name = "T2";
            without = kind == Transport::Etp ? "without a DPO after a CTS"
                                             : "without a data packet after a CTS";
            break;
        case Timer::T3:
            name = "T3";
            without = "without a CTS";
            break;
        case Timer::T4:
            name = "T4";
            without = "without a CTS after a hold";
            break;
        case Timer::None: return kTimeOut;
    }
    // Milliseconds to the microsecond that logs write, trailing zeros left out.
    char ms[400];  // any double
    int digits = std::snprintf(ms, sizeof ms, "%.3f", gap * 1000);
    if (digits <= 0 || std::size_t(digits) >= sizeof ms) return kTimeOut;
    while (ms[digits - 1] == '0') --digits;
    if (ms[digits - 1] == '.') --digits;
    const int n = std::snprintf(text.data(), text.size(), "time-out %s: %.*s ms %s", name, digits,
                                ms, without);
    return std::string_view(text.data(), std::min(text.size() - 1, std::size_t(n > 0 ? n : 0)));
}

}  // namespace detail

// The frames' fields and constants, the session table.
using namespace detail;

std::string_view AbortReasonName(std::uint8_t code) noexcept {
    const char* name = "no reason of that number";
    for (const AbortReason& reason : kAbortReasons) {
        if (reason.code == code) name = reason.name;
    }
    return name;
}

void Reassembler::Finish() {
    while (table_->Oldest() != kNone) End(table_->Oldest(), kInputEnded, nullptr);
    table_->ForgetBuses();
    earliest_ = detail::kNever;
}

void Reassembler::Expire(const Frame& frame) {
    for (std::uint32_t at; (at = table_->Expired(frame.seconds)) != kNone;) {
        const Session& s = (*table_)[at];
        End(at, TimeOutText(text_, s.timer, s.kind, frame.seconds - s.waitFrom), &frame);
    }
    earliest_ = table_->Earliest();
}

void Reassembler::EmitSingle(const Frame& frame) {
    // Every field set here, the rest fixed: no clearing of a whole message per frame.
    const J1939Identifier id = DecodeJ1939(frame.id);
    Message& m = single_;
    m.pgn = static_cast<std::uint32_t>(id.Pgn);
    m.sa = id.SourceAddress;
    m.da = id.DestinationAddress;
    m.priority = id.Priority;
    m.size = static_cast<std::uint32_t>(frame.data.size());
    m.data = frame.data;
    m.bus = frame.bus;
    m.startLine = m.line = frame.line;
    m.startSeconds = m.seconds = frame.seconds;
    m.hasTime = Timed(frame);
    sink_.OnMessage(m);
}

void Reassembler::EmitInvalid(const Frame& frame, std::uint16_t bus, Transport kind,
                              std::uint32_t size, std::string_view reason) {
    Message m;
    m.transport = kind;
    m.complete = false;
    m.reason = reason;
    m.pgn = CarriedPgn(frame.data);
    m.sa = Source(frame);
    // A BAM sent to one destination goes there, whatever its PGN.
    const std::uint8_t da = Destination(frame);
    m.da = kind == Transport::Bam && da != kGlobal ? std::optional<std::uint8_t>(da)
                                                   : MessageDestination(kind, m.pgn, da);
    m.size = size;
    m.bus = table_->BusName(bus);
    m.startLine = m.line = frame.line;
    m.startSeconds = m.seconds = frame.seconds;
    m.hasTime = Timed(frame);
    sink_.OnMessage(m);
}

// Ends an open session short of its message. `frame` ended it; none when the
// input ended, and the session ends on its last frame.
void Reassembler::End(std::uint32_t at, std::string_view reason, const Frame* frame) {
    const Session& s = (*table_)[at];
    if (s.discard) {  // reported when announced
        table_->Close(at);
        return;
    }
    Message m;
    m.transport = s.kind;
    m.complete = false;
    m.reason = reason;
    m.pgn = s.pgn;
    m.sa = s.sa;
    m.da = MessageDestination(s.kind, s.pgn, s.da);
    m.size = s.size;
    m.bus = table_->BusName(s.bus);
    m.startLine = s.startLine;
    m.startSeconds = s.startSeconds;
    m.line = frame ? frame->line : s.lastLine;
    m.seconds = frame ? frame->seconds : s.lastSeconds;
    m.hasTime = s.startHasTime && (frame ? Timed(*frame) : s.lastHasTime);
    table_->Close(at);
    sink_.OnMessage(m);
}

void Reassembler::Complete(std::uint32_t at, const Frame& frame) {
    Session& s = (*table_)[at];
    Message m;
    m.transport = s.kind;
    m.pgn = s.pgn;
    m.sa = s.sa;
    m.da = MessageDestination(s.kind, s.pgn, s.da);
    m.size = s.size;
    m.data = std::span<const std::uint8_t>(table_->Bytes(s), s.size);
    m.bus = table_->BusName(s.bus);
    m.startLine = s.startLine;
    m.startSeconds = s.startSeconds;
    m.line = frame.line;
    m.seconds = frame.seconds;
    m.hasTime = s.startHasTime && Timed(frame);
    sink_.OnMessage(m);
    table_->Close(at);  // after the sink has read the bytes: an ETP buffer goes with it
}

}  // namespace varnock::j1939
