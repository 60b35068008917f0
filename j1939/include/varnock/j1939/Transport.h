#pragma once

// Reassembly of J1939 transport sessions from a log's frames, in log order:
// the broadcast (BAM) and connection-mode (RTS/CTS) sessions of the transport
// protocol (TP.CM 60416, TP.DT 60160) and the extended transport protocol's
// connections (ETP.CM 51200, ETP.DT 50944). Every frame goes in through
// Feed(); every message comes out through the sink: a frame of any other
// parameter group at once as a single-frame message, a transported message
// when its session completes or ends without completing (with the reason).
//
// Sessions are kept per bus, source and destination: one BAM per (bus,
// source), one connection per (bus, originator, responder) and protocol, any
// number of them interleaved. Packets are placed by sequence number; a copy
// sent again replaces the earlier one. A message is complete when all its
// packets are in: a connection does not wait for the responder's
// EndOfMsgAck, whose later arrival is taken as belonging to no session.
//
// A session ends without completing when it is aborted, when a new
// announcement takes its place, when its next frame does not come in time
// (measured on Frame::seconds by the transport timers T1 to T4: a CTS that
// holds the connection gives the next CTS T4; frames without time check
// nothing), when the reassembler runs out of room for it, or when the input
// ends (Finish()). An announcement that breaks the protocol's rules ends at
// once, reported as invalid. Data packets that belong to no open session are
// counted, not guessed at. A last data packet shorter than 8 bytes that holds
// the rest of its message is taken (real controllers leave out the padding).
// What breaks the rules without ending a session (a data packet in no
// session, numbered 0 or past its session's packets, sent again outside a CTS
// that asks for it, a BAM's packets less than 50 ms apart, a short last packet
// taken) is told to the sink as an Anomaly.
//
// Memory is bounded by the limits whatever the input: session state and TP
// buffers come from pools of fixed size, filled on first use and reused, and
// an ETP session's buffer is made at its message's size, within the bytes
// all ETP sessions may hold together; Feed() allocates nothing once the
// pools are filled but for ETP sessions. When there is no room, the oldest
// open session (or ETP session) ends "out of resources" to make room.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace varnock::j1939 {

// One 29-bit frame, fed in log order.
struct Frame {
    std::uint32_t id = 0;                // 29-bit identifier
    std::span<const std::uint8_t> data;  // 0..64 bytes
    std::string_view bus;                // interface as written ("can0", "1"); may be empty
    double seconds = 0;                  // time on the log's clock
    bool hasTime = false;                // false: no usable time, time-outs not checked
    std::uint64_t line = 0;              // the caller's reference for this frame
};

enum class Transport : std::uint8_t { Single, Bam, Cmdt, Etp };

// Views are valid until the next call into the reassembler.
struct Message {
    Transport transport = Transport::Single;
    bool complete = true;
    // Empty when complete, else "time-out T1: 850 ms without a data packet"
    // (the timer, the time waited and what did not come: T1 a data packet,
    // T2 the data after a CTS, T3 a CTS, T4 a CTS after a hold),
    // "replaced by a new session", "input ended", "out of resources",
    // "too large", "aborted by the originator: N (reason's name)" (or by the
    // responder), "invalid announcement: ...", "invalid data packet: ...",
    // "acknowledged with packets missing".
    std::string_view reason;
    std::uint32_t pgn = 0;  // the carried PGN (TP.CM bytes 6-8), or the frame's own
    std::uint8_t sa = 0;    // source; the originator of a transported message
    // Single: as DecodeJ1939. Transported: the responder of a connection, 255
    // for a BAM carrying a PDU1 PGN, none for a BAM carrying a PDU2 PGN.
    std::optional<std::uint8_t> da;
    std::optional<std::uint8_t> priority;  // single frames only
    std::uint32_t size = 0;                // data length (complete) or announced size
    std::span<const std::uint8_t> data;    // the message's bytes; empty when incomplete
    std::string_view bus;
    // The first (announcing) frame and the frame that completed or ended the
    // session; a session ended by Finish() ends on its last frame.
    std::uint64_t startLine = 0, line = 0;
    double startSeconds = 0, seconds = 0;
    bool hasTime = false;  // both times are the log's
};

// What a transport frame did that breaks the protocol's rules, though it
// ended no session.
enum class AnomalyKind : std::uint8_t {
    NoSession,     // a data packet of no open session
    NoSuchPacket,  // a data packet numbered 0 (or with no data), or past its session's packets
    Repeated,      // a data packet its session already had
    BamTooFast,    // a BAM's data packet less than 50 ms after the one before
    ShortLast,     // a last data packet of fewer than 8 bytes, taken: it holds the message's end
};
inline constexpr std::size_t kAnomalyKinds = 5;

// Views are valid until the next call into the reassembler.
struct Anomaly {
    AnomalyKind kind = AnomalyKind::NoSession;
    // "TP.DT packet 2 of 2 sent again", "TP.DT packet 2 from 0x31 to 0xFF
    // in no open session", "BAM packet 2 of 2 28.5 ms after the one before,
    // less than 50 ms", "TP.DT packet 2 of 2 of 5 bytes, not 8: taken, it
    // holds the message's last 4 bytes".
    std::string_view text;
    std::uint64_t line = 0;  // the frame's
};

// The name of a connection abort's reason code (TP.CM and ETP.CM byte 2).
std::string_view AbortReasonName(std::uint8_t code) noexcept;

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Called from Feed() and Finish(); must not call back into the reassembler.
    virtual void OnMessage(const Message& message) = 0;
    // Called from Feed() for each anomaly, before the messages of the frame.
    virtual void OnAnomaly(const Anomaly&) {}
};

// What the last transport frame fed (TP.CM, TP.DT, ETP.CM, ETP.DT) was to
// its session, for a caller that describes each frame.
struct FrameRole {
    // A data packet: its number in the message (from 1, an ETP packet
    // counted from the message's start) and its session's packets (0: no
    // open session), and whether it was placed there.
    std::uint32_t packet = 0;
    std::uint32_t packets = 0;
    bool placed = false;
    // An abort that ended a session: whether its originator sent it (else
    // the responder).
    bool abortEnded = false;
    bool abortByOriginator = false;
    std::string_view anomaly;  // the text of the last anomaly the sink was told of, or empty
};

struct TransportLimits {
    std::uint32_t maxSessions = 2048;  // sessions open at once, all buses together
    // Bytes of the ETP messages held at once, all ETP sessions together,
    // whatever their number: a new session that would pass it ends the
    // oldest ETP sessions. Never less than maxEtpSize.
    std::size_t maxEtpBytes = std::size_t{2} << 20;
    std::uint32_t maxEtpSize = 512 * 1024;  // larger ETP messages are "too large", not held
    std::uint32_t maxBuses = 64;            // bus names told apart (see Reassembler)
};

namespace detail {
class SessionTable;
}

class Reassembler {
public:
    using Limits = TransportLimits;

    // Bus names longer than this are not told apart: see UntrackedFrames().
    static constexpr std::size_t kMaxBusName = 64;

    explicit Reassembler(MessageSink& sink, Limits limits = {});
    ~Reassembler();
    Reassembler(const Reassembler&) = delete;
    Reassembler& operator=(const Reassembler&) = delete;

    // Hands out the frame as a single-frame message unless it belongs to the
    // transport protocols; ends the sessions whose time is up first.
    void Feed(const Frame& frame);
    // Ends every open session ("input ended") and forgets the bus names; call
    // at the end of each input.
    void Finish();

    // TP.DT and ETP.DT frames that belonged to no open session (or had a
    // sequence number outside it).
    std::uint64_t StrayPackets() const { return strayPackets_; }
    // What the last frame fed was to its session, when it was a transport
    // frame (otherwise what the last transport frame was).
    const FrameRole& LastRole() const { return role_; }
    // Transport frames on a bus the name table had no room for (all
    // Limits::maxBuses names taken since the last Finish(), or a name longer
    // than kMaxBusName): handed out as single-frame messages, unassembled.
    std::uint64_t UntrackedFrames() const { return untrackedFrames_; }

    std::size_t SessionsOpen() const;
    // Bytes of session state and buffers taken so far; never above MaxBytes().
    std::size_t BytesHeld() const;
    std::size_t MaxBytes() const;
    // The earliest time at which an open session times out; infinity when
    // none can. After a Feed() with time t it is never before t.
    double EarliestDeadline() const;

private:
    void FeedTransport(const Frame& frame, std::uint8_t pduFormat);
    void FeedTpControl(const Frame& frame, std::uint16_t bus);
    void FeedEtpControl(const Frame& frame, std::uint16_t bus);
    void FeedData(const Frame& frame, std::uint16_t bus, bool extended);
    void Announce(const Frame& frame, std::uint16_t bus, Transport kind);
    void Window(const Frame& frame, std::uint16_t bus, Transport kind);
    void Acknowledge(const Frame& frame, std::uint16_t bus, Transport kind);
    void Abort(const Frame& frame, std::uint16_t bus, Transport kind);
    void Expire(const Frame& frame);
    void EmitSingle(const Frame& frame);
    void EmitInvalid(const Frame& frame, std::uint16_t bus, Transport kind, std::uint32_t size,
                     std::string_view reason);
    void End(std::uint32_t session, std::string_view reason, const Frame* frame);
    void Complete(std::uint32_t session, const Frame& frame);
    void Report(AnomalyKind kind, const Frame& frame, int length);

    MessageSink& sink_;
    std::unique_ptr<detail::SessionTable> table_;
    Limits limits_;
    double earliest_ = std::numeric_limits<double>::infinity();
    std::uint64_t strayPackets_ = 0;
    std::uint64_t untrackedFrames_ = 0;
    FrameRole role_;
    char text_[160] = {};  // a reason made up for the current frame
    char anomaly_[160] = {};
    Message single_;  // a single-frame message, filled in for each
};

}  // namespace varnock::j1939
