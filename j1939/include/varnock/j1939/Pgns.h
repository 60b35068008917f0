#pragma once

// The parameter groups of the network layer that the library handles by
// number: the 18-bit PGN with its Extended Data Page and Data Page bits, the
// PDU Specific byte 0 for the PDU1 groups.

#include <cstdint>

namespace varnock::j1939 {

inline constexpr std::uint32_t kPgnRequest = 59904;           // 0xEA00, RQST
inline constexpr std::uint32_t kPgnAcknowledgement = 59392;   // 0xE800, ACKM
inline constexpr std::uint32_t kPgnAddressClaimed = 60928;    // 0xEE00
inline constexpr std::uint32_t kPgnCommandedAddress = 65240;  // 0xFED8
inline constexpr std::uint32_t kPgnTpCm = 60416;              // 0xEC00, TP.CM
inline constexpr std::uint32_t kPgnTpDt = 60160;              // 0xEB00, TP.DT
inline constexpr std::uint32_t kPgnEtpCm = 51200;             // 0xC800, ETP.CM
inline constexpr std::uint32_t kPgnEtpDt = 50944;             // 0xC700, ETP.DT

// Whether a 29-bit identifier carries one of the transport protocols' groups
// (TP.CM, TP.DT, ETP.CM, ETP.DT): data page 0, their PDU formats, any
// destination.
constexpr bool IsTransportId(std::uint32_t canId) noexcept {
    if ((canId & 0x03000000) != 0) return false;
    const std::uint32_t pf = (canId >> 16) & 0xFF;
    return pf == (kPgnTpCm >> 8) || pf == (kPgnTpDt >> 8) || pf == (kPgnEtpCm >> 8) ||
           pf == (kPgnEtpDt >> 8);
}

}  // namespace varnock::j1939
