// How the reassembler takes the frames in: the transport frames sorted by
// protocol and control byte, announcements opening sessions, CTS and DPO
// windows, data packets placed, acknowledgements and aborts matched with
// their sessions, each session waiting under the time-out its last frame
// starts. The frames' layout is in TransportFrames.h; how sessions end as
// messages in TransportEnds.cpp.
//
// Time-outs, the transport timers of SAE J1939-21: T1 750 ms for a data
// packet, after a BAM and between the packets of a BAM or of a connection's
// window; T2 1,250 ms for the data after a CTS; T3 1,250 ms for a CTS, after
// an RTS or a window's last packet; T4 1,050 ms for the next CTS after a CTS
// of 0 packets, which holds the connection. A responder that holds repeats
// its hold every Th (500 ms); the originator gives up only T4 after the last
// hold it had, so each hold, the first or a repeat, starts T4 anew, and a
// repeat later than Th but within T4 keeps the connection. A BAM's packets
// come 50 to 200 ms apart, but only T1 ends its session: closer ones are told
// to the sink as anomalies.

#include "varnock/j1939/Transport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TransportFrames.h"
#include "TransportSessions.h"
#include "varnock/J1939.h"

namespace varnock::j1939 {

// The frames' fields and constants, the session table.
using namespace detail;

Reassembler::Reassembler(MessageSink& sink, Limits limits)
    : sink_(sink), table_(std::make_unique<detail::SessionTable>(limits)), limits_(limits) {}

Reassembler::~Reassembler() = default;

std::size_t Reassembler::SessionsOpen() const { return table_->OpenCount(); }

std::size_t Reassembler::BytesHeld() const { return table_->BytesHeld(); }

std::size_t Reassembler::MaxBytes() const { return table_->MaxBytes(); }

double Reassembler::EarliestDeadline() const { return earliest_; }

void Reassembler::Feed(const Frame& frame) {
    if (frame.seconds > earliest_ && Timed(frame)) Expire(frame);
    const std::uint32_t id = frame.id & kCanIdMask29;
    const auto pf = static_cast<std::uint8_t>(id >> 16);
    if ((id & kPageBits) == 0 &&
        (pf == kPfTpCm || pf == kPfTpDt || pf == kPfEtpCm || pf == kPfEtpDt)) {
        FeedTransport(frame, pf);
        earliest_ = table_->Earliest();
        return;
    }
    EmitSingle(frame);
}

void Reassembler::FeedTransport(const Frame& frame, std::uint8_t pduFormat) {
    role_ = FrameRole{};
    const int bus = table_->Bus(frame.bus);
    if (bus < 0) {
        ++untrackedFrames_;
        EmitSingle(frame);
        return;
    }
    const auto b = static_cast<std::uint16_t>(bus);
    if (pduFormat == kPfTpCm) {
        FeedTpControl(frame, b);
    } else if (pduFormat == kPfEtpCm) {
        FeedEtpControl(frame, b);
    } else {
        FeedData(frame, b, pduFormat == kPfEtpDt);
    }
}

void Reassembler::FeedTpControl(const Frame& frame, std::uint16_t bus) {
    if (frame.data.empty()) return;
    switch (frame.data[0]) {
        case kRts: Announce(frame, bus, Transport::Cmdt); break;
        case kBam: Announce(frame, bus, Transport::Bam); break;
        case kCts: Window(frame, bus, Transport::Cmdt); break;
        case kEndOfMsgAck: Acknowledge(frame, bus, Transport::Cmdt); break;
        case kAbort: Abort(frame, bus, Transport::Cmdt); break;
        default: break;  // no control byte of ours
    }
}

void Reassembler::FeedEtpControl(const Frame& frame, std::uint16_t bus) {
    if (frame.data.empty()) return;
    switch (frame.data[0]) {
        case kEtpRts: Announce(frame, bus, Transport::Etp); break;
        case kEtpCts: Window(frame, bus, Transport::Etp); break;
        case kEtpDpo: Window(frame, bus, Transport::Etp); break;
        case kEtpEndOfMsgAck: Acknowledge(frame, bus, Transport::Etp); break;
        case kAbort: Abort(frame, bus, Transport::Etp); break;
        default: break;
    }
}

void Reassembler::Announce(const Frame& frame, std::uint16_t bus, Transport kind) {
    const auto data = frame.data;
    const std::uint8_t sa = Source(frame);
    const std::uint8_t da = Destination(frame);
    // The announcement stands for whatever the sender sent before on the
    // same way: that session's packets would be mixed with the new ones.
    const std::uint64_t key = DataKey(bus, kind, sa, da);
    if (const std::uint32_t old = table_->Find(key); old != kNone) End(old, kReplaced, &frame);

    const bool extended = kind == Transport::Etp;
    const std::uint32_t size = Le(data, 1, extended ? 4 : 2);
    const std::uint32_t packets = (size + 6) / 7;
    int n = 0;
    if (data.size() != 8) {
        n = std::snprintf(text_, sizeof text_, "invalid announcement: %zu data bytes, not 8",
                          data.size());
    } else if (kind == Transport::Bam ? da != kGlobal : da == kGlobal) {
        // The message's destination is the announcement's (EmitInvalid).
        n = std::snprintf(text_, sizeof text_, "invalid announcement: %s",
                          kind == Transport::Bam ? "BAM to one destination, not to all"
                                                 : "RTS to all, not to one destination");
    } else if (!extended && (size < kTpMinSize || size > detail::kTpMaxSize)) {
        n = std::snprintf(text_, sizeof text_, "invalid announcement: size %u outside 9..1785",
                          size);
    } else if (!extended && data[3] != packets) {
        n = std::snprintf(text_, sizeof text_,
                          "invalid announcement: %u packets for %u bytes, not %u",
                          unsigned{data[3]}, size, packets);
    } else if (extended && (size <= detail::kTpMaxSize || size > detail::kEtpMaxSize)) {
        n = std::snprintf(text_, sizeof text_,
                          "invalid announcement: size %u outside 1786..117440505", size);
    }
    if (n > 0) {
        EmitInvalid(frame, bus, kind, size,
                    std::string_view(text_, std::min(sizeof text_ - 1, std::size_t(n))));
        return;
    }

    while (table_->Full()) End(table_->Oldest(), kOutOfResources, &frame);
    const bool tooLarge = extended && size > limits_.maxEtpSize;
    if (extended && !tooLarge) {
        for (std::uint32_t oldest;
             !table_->EtpFits(size) && (oldest = table_->OldestEtpHolder()) != kNone;) {
            End(oldest, kOutOfResources, &frame);
        }
    }
    const std::uint32_t at = table_->Open(key);
    Session& s = (*table_)[at];
    s.pgn = CarriedPgn(data);
    s.size = size;
    s.packets = packets;
    s.bus = bus;
    s.kind = kind;
    s.sa = sa;
    s.da = da;
    s.startLine = s.lastLine = frame.line;
    s.startSeconds = s.lastSeconds = frame.seconds;
    s.startHasTime = s.lastHasTime = Timed(frame);
    if (tooLarge) {
        // Reported now; the session stays open, holding nothing, to take in
        // its own frames until it ends.
        EmitInvalid(frame, bus, kind, size, kTooLarge);
        s.discard = true;
    } else if (extended) {
        table_->TakeEtpBuffer(at, size);
    } else {
        table_->TakeTpBuffer(at);
    }
    if (s.startHasTime) {
        table_->Wait(at, kind == Transport::Bam ? Timer::T1 : Timer::T3, frame.seconds);
    }
}

// A CTS from the responder, or an ETP DPO from the originator.
void Reassembler::Window(const Frame& frame, std::uint16_t bus, Transport kind) {
    const auto data = frame.data;
    if (data.size() != 8) return;
    const bool offset = data[0] == kEtpDpo;
    const std::uint8_t originator = offset ? Source(frame) : Destination(frame);
    const std::uint8_t responder = offset ? Destination(frame) : Source(frame);
    if (responder == kGlobal) return;
    const std::uint32_t at = table_->Find(SessionKey(bus, kind, originator, responder));
    if (at == kNone) return;
    Session& s = (*table_)[at];
    if (s.pgn != CarriedPgn(data)) return;  // of another message: not this session's
    s.lastLine = frame.line;
    const bool timed = Timed(frame);
    if (timed) s.lastSeconds = frame.seconds;
    s.lastHasTime = timed;

    const std::uint32_t count = data[1];
    Timer timer = Timer::T2;
    if (offset) {
        s.offset = Le(data, 2, 3);
        s.windowEnd = s.offset + count;
        timer = Timer::T1;
    } else if (count == 0) {
        timer = Timer::T4;
    } else {
        s.windowStart = kind == Transport::Etp ? Le(data, 2, 3) : data[2];
        s.windowEnd = s.windowStart + count - 1;
    }
    if (timed) table_->Wait(at, timer, frame.seconds);
}

// The responder's EndOfMsgAck for a session still open: packets are missing.
void Reassembler::Acknowledge(const Frame& frame, std::uint16_t bus, Transport kind) {
    if (frame.data.size() != 8 || Source(frame) == kGlobal) return;
    const std::uint32_t at = table_->Find(SessionKey(bus, kind, Destination(frame), Source(frame)));
    if (at != kNone && (*table_)[at].pgn == CarriedPgn(frame.data)) End(at, kMissing, &frame);
}

// An abort may come from either end of a connection (or from a BAM's sender,
// its originator); the reason says which end sent it.
void Reassembler::Abort(const Frame& frame, std::uint16_t bus, Transport kind) {
    const auto data = frame.data;
    if (data.size() != 8) return;
    const std::uint8_t sa = Source(frame);
    const std::uint8_t da = Destination(frame);
    const std::uint32_t pgn = CarriedPgn(data);
    const auto end = [&](std::uint64_t key, const char* who) {
        const std::uint32_t at = table_->Find(key);
        if (at == kNone || (*table_)[at].pgn != pgn) return;
        role_.abortEnded = true;
        role_.abortByOriginator = who[0] == 'o';
        const std::string_view name = AbortReasonName(data[1]);
        const int n = std::snprintf(text_, sizeof text_, "aborted by the %s: %u (%.*s)", who,
                                    unsigned{data[1]}, static_cast<int>(name.size()), name.data());
        End(at, std::string_view(text_, std::min(sizeof text_ - 1, std::size_t(n > 0 ? n : 0))),
            &frame);
    };
    end(DataKey(bus, kind, sa, da), "originator");
    if (sa != kGlobal && da != kGlobal) end(DataKey(bus, kind, da, sa), "responder");
}

// Tells the sink of an anomaly whose text the frame's caller put in anomaly_.
void Reassembler::Report(AnomalyKind kind, const Frame& frame, int length) {
    Anomaly a;
    a.kind = kind;
    a.text = std::string_view(anomaly_,
                              std::min(sizeof anomaly_ - 1, std::size_t(length > 0 ? length : 0)));
    a.line = frame.line;
    role_.anomaly = a.text;
    sink_.OnAnomaly(a);
}

void Reassembler::FeedData(const Frame& frame, std::uint16_t bus, bool extended) {
    const auto data = frame.data;
    const std::uint8_t sa = Source(frame);
    const std::uint8_t da = Destination(frame);
    const char* what = extended ? "ETP.DT" : "TP.DT";
    const std::uint32_t at =
        table_->Find(DataKey(bus, extended ? Transport::Etp : Transport::Cmdt, sa, da));
    if (at == kNone) {
        ++strayPackets_;
        if (!data.empty()) role_.packet = data[0];
        Report(AnomalyKind::NoSession, frame,
               std::snprintf(anomaly_, sizeof anomaly_,
                             "%s packet %u from 0x%02X to 0x%02X in no open session", what,
                             role_.packet, unsigned{sa}, unsigned{da}));
        return;
    }
    Session& s = (*table_)[at];
    role_.packets = s.packets;
    if (data.empty() || data[0] == 0) {
        ++strayPackets_;
        Report(AnomalyKind::NoSuchPacket, frame,
               std::snprintf(anomaly_, sizeof anomaly_, "%s %s", what,
                             data.empty() ? "without data" : "with sequence number 0"));
        return;
    }
    const std::uint32_t packet = (extended ? s.offset : 0) + data[0];
    role_.packet = packet;
    if (packet > s.packets) {
        ++strayPackets_;
        Report(AnomalyKind::NoSuchPacket, frame,
               std::snprintf(anomaly_, sizeof anomaly_, "%s packet %u past the %u of its session",
                             what, packet, s.packets));
        return;
    }
    const std::uint32_t begin = (packet - 1) * 7;
    const std::uint32_t bytes = std::min(7u, s.size - begin);
    // A last packet that holds the message's end is taken whatever its
    // length: real controllers leave out its padding.
    const bool shortLast = data.size() < 8 && packet == s.packets && data.size() - 1 >= bytes;
    if (data.size() != 8 && !shortLast) {
        const int n = std::snprintf(text_, sizeof text_, "invalid data packet: %zu bytes, not 8",
                                    data.size());
        End(at, std::string_view(text_, std::min(sizeof text_ - 1, std::size_t(n))), &frame);
        return;
    }
    role_.placed = true;
    const bool timed = Timed(frame);
    if (s.kind == Transport::Bam && s.received > 0 && timed && s.lastHasTime) {
        // Half a microsecond below 50 ms: logs write microseconds, and times
        // since 1970 as doubles differ by that much less than they say.
        const double gap = (frame.seconds - s.lastSeconds) * 1000;
        if (gap >= 0 && gap < 50 - 5e-4) {
            // To the microsecond that logs write, trailing zeros left out.
            char ms[16];
            int digits = std::snprintf(ms, sizeof ms, "%.3f", gap);
            while (digits > 1 && ms[digits - 1] == '0') --digits;
            if (digits > 1 && ms[digits - 1] == '.') --digits;
            Report(
                AnomalyKind::BamTooFast, frame,
                std::snprintf(anomaly_, sizeof anomaly_,
                              "BAM packet %u of %u %.*s ms after the one before, less than 50 ms",
                              packet, s.packets, digits, ms));
        }
    }
    if (shortLast) {
        Report(
            AnomalyKind::ShortLast, frame,
            std::snprintf(anomaly_, sizeof anomaly_,
                          "%s packet %u of %u of %zu bytes, not 8: taken, it holds the message's "
                          "last %u bytes",
                          what, packet, s.packets, data.size(), bytes));
    }
    s.lastLine = frame.line;
    if (timed) s.lastSeconds = frame.seconds;
    s.lastHasTime = timed;
    if (!s.discard) {
        std::memcpy(table_->Bytes(s) + begin, data.data() + 1, bytes);
        std::uint64_t& word = table_->Bits(s)[(packet - 1) / 64];
        const std::uint64_t bit = std::uint64_t{1} << ((packet - 1) % 64);
        // A connection's responder may ask for packets again with a CTS:
        // only a copy outside the window it asked for is one too many.
        const bool asked = s.kind != Transport::Bam && s.windowEnd != 0 &&
                           packet >= s.windowStart && packet <= s.windowEnd;
        if ((word & bit) != 0 && !asked) {
            Report(AnomalyKind::Repeated, frame,
                   std::snprintf(anomaly_, sizeof anomaly_, "%s packet %u of %u sent again", what,
                                 packet, s.packets));
        } else if ((word & bit) == 0) {
            word |= bit;
            if (++s.received == s.packets) {
                Complete(at, frame);
                return;
            }
        }
    }
    if (timed) {
        const bool windowDone =
            s.kind != Transport::Bam && s.windowEnd != 0 && packet >= s.windowEnd;
        table_->Wait(at, windowDone ? Timer::T3 : Timer::T1, frame.seconds);
    }
}

}  // namespace varnock::j1939
