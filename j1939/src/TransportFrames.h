#pragma once

// What the reassembler's two halves share (Transport.cpp takes the frames in,
// TransportEnds.cpp hands the messages out): the transport protocols' frames
// and their fields, and the reasons a session ends without completing.
//
// The frames as J1939-21 lays them out (bytes counted from 1, as the standard
// does; the code counts from 0):
//
//   TP.CM (PGN 60416), byte 1 the control byte, bytes 6-8 the carried PGN
//   (least significant byte first, with the data-page bits):
//     RTS 16      bytes 2-3 total size (LSB first), 4 packets, 5 packets per CTS
//     CTS 17      byte 2 packets allowed (0: hold), 3 next packet number
//     EndOfMsgAck 19   bytes 2-3 total size, 4 packets
//     BAM 32      bytes 2-3 total size, 4 packets; destination 255
//     Abort 255   byte 2 the reason
//   TP.DT (PGN 60160): byte 1 the sequence number 1..255, bytes 2-8 data.
//
//   ETP.CM (PGN 51200), same places for the control byte and the PGN:
//     RTS 20      bytes 2-5 total size (LSB first)
//     CTS 21      byte 2 packets allowed (0: hold), bytes 3-5 next packet number
//     DPO 22      byte 2 packets, bytes 3-5 the offset: packets sent before
//     EOMA 23     bytes 2-5 total size
//     Abort 255   byte 2 the reason
//   ETP.DT (PGN 50944): byte 1 the sequence number 1..255 counted from the
//   last DPO's offset, bytes 2-8 data.
//
// The ETP layout as the Linux kernel's J1939 stack reads and writes it
// (net/can/j1939/transport.c: j1939_etp_ctl_to_size, j1939_etp_ctl_to_packet,
// j1939_session_tx_dpo, j1939_xtp_rx_dat_one), with its size bounds: more
// than 1,785 bytes, at most 7 x (2^24 - 1).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "TransportSessions.h"
#include "varnock/J1939.h"
#include "varnock/j1939/Pgns.h"
#include "varnock/j1939/Transport.h"

namespace varnock::j1939::detail {

inline constexpr auto kPfTpCm = static_cast<std::uint8_t>(kPgnTpCm >> 8);
inline constexpr auto kPfTpDt = static_cast<std::uint8_t>(kPgnTpDt >> 8);
inline constexpr auto kPfEtpCm = static_cast<std::uint8_t>(kPgnEtpCm >> 8);
inline constexpr auto kPfEtpDt = static_cast<std::uint8_t>(kPgnEtpDt >> 8);
inline constexpr std::uint32_t kPageBits = 0x03000000;  // EDP and DP of an identifier

inline constexpr std::uint8_t kRts = 16, kCts = 17, kEndOfMsgAck = 19, kBam = 32, kAbort = 255;
inline constexpr std::uint8_t kEtpRts = 20, kEtpCts = 21, kEtpDpo = 22, kEtpEndOfMsgAck = 23;
inline constexpr std::uint8_t kGlobal = 255;
inline constexpr std::uint32_t kTpMinSize = 9;

// The reasons a session ends that need no more words; the others are made up
// for the frame that ends it.
inline constexpr std::string_view kTimeOut = "time-out";
inline constexpr std::string_view kReplaced = "replaced by a new session";
inline constexpr std::string_view kInputEnded = "input ended";
inline constexpr std::string_view kOutOfResources = "out of resources";
inline constexpr std::string_view kTooLarge = "too large";
inline constexpr std::string_view kMissing = "acknowledged with packets missing";

// "time-out T1: 850 ms without a data packet": the timer a session waited
// under, the time it waited (`gap`, in seconds) and what did not come, made
// in `text`.
std::string_view TimeOutText(std::span<char> text, Timer timer, Transport kind, double gap);

inline bool Timed(const Frame& frame) { return frame.hasTime && std::isfinite(frame.seconds); }

// `count` bytes from `at` on, least significant first; bytes past the end read as 0.
inline std::uint32_t Le(std::span<const std::uint8_t> data, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = std::min(at + count, data.size()); i-- > at;) value = value << 8 | data[i];
    return value;
}

inline std::uint32_t CarriedPgn(std::span<const std::uint8_t> data) {
    return Le(data, 5, 3) & 0x3FFFF;
}

inline std::uint8_t Source(const Frame& frame) { return static_cast<std::uint8_t>(frame.id); }

inline std::uint8_t Destination(const Frame& frame) {
    return static_cast<std::uint8_t>(frame.id >> 8);
}

// The key of the session whose data packets go from `sa` to `da`.
inline std::uint64_t DataKey(std::uint16_t bus, Transport kind, std::uint8_t sa, std::uint8_t da) {
    if (kind != Transport::Etp) kind = da == kGlobal ? Transport::Bam : Transport::Cmdt;
    return SessionKey(bus, kind, sa, da);
}

// A BAM's destination: global for a PDU1 PGN, none for a PDU2 one.
inline std::optional<std::uint8_t> MessageDestination(Transport kind, std::uint32_t pgn,
                                                      std::uint8_t da) {
    if (kind != Transport::Bam) return da;
    if (IsPdu1Format(static_cast<std::int32_t>(pgn >> 8 & 0xFF))) return kGlobal;
    return std::nullopt;
}

}  // namespace varnock::j1939::detail
