#pragma once

// The reassembler's bookkeeping, apart from the protocol: the bus names, the
// pool of sessions with their buffers, the index from a session's key to its
// place in the pool, the open sessions in order of opening (the oldest makes
// room when the pool is full) and in order of deadline (the time-outs).
//
// Everything is allocated in the constructor, except a session's TP buffer
// (made when its place in the pool is first used), a bus name longer than
// the string's own small buffer (each at most once per place) and an ETP
// session's buffer, made at its message's size when it opens and freed when
// it closes; the ETP messages held at once take at most
// TransportLimits::maxEtpBytes together (EtpFits()), their bits of packets
// received an eighth of a byte for each 7 bytes and a word each beside. So the
// total stays within MaxBytes(), and a filled pool allocates nothing more but
// for ETP.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varnock/j1939/Transport.h"

namespace varnock::j1939::detail {

inline constexpr std::uint32_t kNone = 0xFFFFFFFF;
inline constexpr std::uint32_t kTpMaxSize = 1785;             // 255 packets of 7 bytes
inline constexpr std::uint32_t kEtpMaxSize = 7u * 0xFFFFFFu;  // 24-bit packet numbers
inline constexpr double kNever = std::numeric_limits<double>::infinity();

// The time-outs a session waits under, J1939-21's transport timers, in
// seconds: T1 for a data packet (after a BAM, between the packets of a BAM or
// of a connection's window, after a DPO), T2 for the data after a CTS, T3 for
// a CTS (after an RTS or a window's last packet), T4 for the next CTS after
// one that holds the connection.
enum class Timer : std::uint8_t { T1, T2, T3, T4, None };
inline constexpr std::array<double, 4> kTimeouts = {0.75, 1.25, 1.25, 1.05};

struct Session {
    std::uint64_t key = 0;
    std::uint32_t pgn = 0;
    std::uint32_t size = 0;         // announced bytes
    std::uint32_t packets = 0;      // ceil(size / 7)
    std::uint32_t received = 0;     // distinct packets in
    std::uint32_t offset = 0;       // ETP: packets before the current DPO's first
    std::uint32_t windowStart = 0;  // first packet number of the current CTS window
    std::uint32_t windowEnd = 0;    // last packet number of the current CTS window; 0: none
    std::uint16_t bus = 0;
    Transport kind = Transport::Bam;
    std::uint8_t sa = 0;
    std::uint8_t da = 0;
    bool discard = false;  // ETP too large: its frames are taken in, nothing held
    Timer timer = Timer::None;
    bool startHasTime = false;
    bool lastHasTime = false;
    std::uint64_t startLine = 0;
    std::uint64_t lastLine = 0;
    double startSeconds = 0;
    double lastSeconds = 0;
    double waitFrom = 0;  // the time the current time-out counts from
    double deadline = kNever;
    std::uint32_t agePrev = kNone, ageNext = kNone;
    std::uint32_t timerPrev = kNone, timerNext = kNone;
    std::array<std::uint64_t, 4> bits{};    // TP: packets received
    std::unique_ptr<std::uint8_t[]> bytes;  // TP: kTpMaxSize bytes
    // ETP: the message's bytes and packets received; none when not held.
    std::unique_ptr<std::uint8_t[]> etpBytes;
    std::unique_ptr<std::uint64_t[]> etpBits;
};

// A session's key: its bus, protocol and the two addresses as its data
// packets carry them (originator, then responder or 255).
constexpr std::uint64_t SessionKey(std::uint16_t bus, Transport kind, std::uint8_t sa,
                                   std::uint8_t da) {
    return std::uint64_t{bus} << 24 | std::uint64_t{static_cast<std::uint8_t>(kind)} << 16 |
           std::uint64_t{sa} << 8 | da;
}

class SessionTable {
public:
    explicit SessionTable(const TransportLimits& limits);

    // The bus's number, or -1 when the table has no room for it.
    int Bus(std::string_view name);
    std::string_view BusName(std::uint16_t bus) const { return buses_[bus]; }
    void ForgetBuses() { busCount_ = 0; }

    std::uint32_t Find(std::uint64_t key) const;
    Session& operator[](std::uint32_t index) { return sessions_[index]; }

    bool Full() const { return free_.empty(); }
    // Whether an ETP message of `size` bytes fits beside those held.
    bool EtpFits(std::uint32_t size) const { return etpHeld_ + size <= limits_.maxEtpBytes; }
    std::uint32_t Oldest() const { return ageHead_; }
    std::uint32_t OldestEtpHolder() const;

    // Takes a free place (Full() must be false) for the key, which no open
    // session has; the session starts with no deadline and no buffer.
    std::uint32_t Open(std::uint64_t key);
    // Gives the session its TP buffer, cleared of packets.
    void TakeTpBuffer(std::uint32_t index);
    // Gives the session an ETP buffer of `size` bytes (EtpFits() must be true).
    void TakeEtpBuffer(std::uint32_t index, std::uint32_t size);
    std::uint8_t* Bytes(Session& s) { return s.etpBytes ? s.etpBytes.get() : s.bytes.get(); }
    std::uint64_t* Bits(Session& s) { return s.etpBits ? s.etpBits.get() : s.bits.data(); }
    void Close(std::uint32_t index);

    // The session now waits under `timer` from `now` on.
    void Wait(std::uint32_t index, Timer timer, double now);
    // The open session with the earliest deadline before `now`, or kNone.
    std::uint32_t Expired(double now) const;
    double Earliest() const;

    std::size_t OpenCount() const { return sessions_.size() - free_.size(); }
    std::size_t BytesHeld() const;
    std::size_t MaxBytes() const;

private:
    struct List {
        std::uint32_t head = kNone, tail = kNone;
    };

    std::size_t Slot(std::uint64_t key) const;
    void Unindex(std::uint64_t key);
    void Unwait(std::uint32_t index);

    TransportLimits limits_;
    std::vector<std::string> buses_;
    std::size_t busCount_ = 0;
    std::size_t lastBus_ = 0;
    std::vector<Session> sessions_;
    std::vector<std::uint32_t> free_;
    std::vector<std::uint32_t> index_;  // open addressing, linear probing; kNone: empty
    int indexShift_ = 0;
    std::size_t etpHeld_ = 0;      // bytes of the ETP messages held
    std::size_t etpBitsHeld_ = 0;  // bytes of their packets' bits
    std::uint32_t ageHead_ = kNone, ageTail_ = kNone;
    std::array<List, kTimeouts.size()> timers_;  // by Timer, each in order of deadline
    std::size_t tpBuffers_ = 0;
};

}  // namespace varnock::j1939::detail
