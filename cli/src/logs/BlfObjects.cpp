#include "logs/BlfObjects.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>

#include "platform/Platform.h"

namespace varnock::cli::blf {

namespace {

constexpr std::uint32_t kExtendedFlag = 0x80000000;
constexpr std::uint32_t kMax29Bit = 0x1FFFFFFF;
constexpr std::uint32_t kMax11Bit = 0x7FF;
constexpr std::uint8_t kTransmitted = 0x01;  // CAN_MESSAGE and CAN_FD_MESSAGE flags
constexpr std::uint8_t kRemote = 0x80;
constexpr std::uint8_t kFdEdl = 0x01;  // CAN_FD_MESSAGE's FD flags
constexpr std::uint8_t kFdBrs = 0x02;
constexpr std::uint8_t kFdEsi = 0x04;
constexpr std::uint32_t kFd64Remote = 0x0010;  // CAN_FD_MESSAGE_64's flags
constexpr std::uint32_t kFd64Edl = 0x1000;
constexpr std::uint32_t kFd64Brs = 0x2000;
constexpr std::uint32_t kFd64Esi = 0x4000;
constexpr std::size_t kFd64Fixed = 40;  // CAN_FD_MESSAGE_64's fields before the data

// candump's class of bus errors (linux/can/error.h), an error frame's identifier.
constexpr std::uint32_t kBusError = 0x00000080;
constexpr std::uint8_t kErrorDataSize = 8;

std::int64_t OffsetAt(std::int64_t instant) noexcept {
    return platform::LocalOffsetAt(static_cast<std::time_t>(instant));
}

// A CAN FD frame's data bytes by its DLC (ISO 11898-1); 64 for a DLC over 15
// as python-can reads it.
constexpr std::array<std::uint8_t, 16> kFdLengths = {0, 1,  2,  3,  4,  5,  6,  7,
                                                     8, 12, 16, 20, 24, 32, 48, 64};

// The length from the DLC, as CAN FD or classic CAN counts it (a remote
// frame's the length it asks for), and the data, of which the object holds
// `stored` bytes at `data`: those past them are zero.
void SetLength(FrameFacts& out, std::uint8_t dlc, const unsigned char* data,
               std::size_t stored) noexcept {
    if (out.Remote) {
        out.Len = std::min<std::uint8_t>(dlc, 8);
        return;
    }
    out.Len = out.Fd ? (dlc <= 15 ? kFdLengths[dlc] : 64) : std::min<std::uint8_t>(dlc, 8);
    out.Data = data;
    out.Stored = static_cast<std::uint8_t>(std::min<std::size_t>(stored, out.Len));
}

// The identifier's flag bit read, and the identifier cut to its size.
void ReadId(std::uint32_t raw, FrameFacts& out) noexcept {
    out.Extended = (raw & kExtendedFlag) != 0;
    out.Id = raw & (out.Extended ? kMax29Bit : kMax11Bit);
}

}  // namespace

std::int64_t LocalWallToEpoch(std::int64_t wall) noexcept {
    // The instant is within a day of the wall-clock time read as UTC: the
    // offsets a day before and a day after are the ones it may have, and an
    // offset fits when the instant it gives has it.
    constexpr std::int64_t kDay = 86400;
    const std::int64_t before = OffsetAt(wall - kDay);
    const std::int64_t after = OffsetAt(wall + kDay);
    if (before == after) return wall - before;
    const bool beforeFits = OffsetAt(wall - before) == before;
    const bool afterFits = OffsetAt(wall - after) == after;
    if (beforeFits && afterFits) return std::min(wall - before, wall - after);
    return afterFits ? wall - after : wall - before;
}

StartTime ReadStartTime(const unsigned char* p) noexcept {
    const int year = U16(p);
    const unsigned month = U16(p + 2), day = U16(p + 6), hour = U16(p + 8), minute = U16(p + 10),
                   second = U16(p + 12), millisecond = U16(p + 14);
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    if (year < 1970 || year > 9999 || !date.ok() || hour > 23 || minute > 59 || second > 59 ||
        millisecond > 999)
        return {};
    const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
    const std::int64_t wall = days * 86400 + hour * 3600 + minute * 60 + second;
    tzset();  // the zone as the environment gives it now
    const std::int64_t epoch = LocalWallToEpoch(wall);
    if (epoch < 0) return {};
    return {static_cast<std::uint64_t>(epoch), millisecond * 1'000'000u};
}

bool ReadFrameBody(std::uint32_t type, const unsigned char* b, std::size_t size,
                   FrameFacts& out) noexcept {
    out = FrameFacts{};
    switch (type) {
        case kCanMessage:
        case kCanMessage2: {
            if (size < 16) return false;
            out.Channel = U16(b);
            out.Dir = (b[2] & kTransmitted) != 0 ? Direction::Tx : Direction::Rx;
            out.Remote = (b[2] & kRemote) != 0;
            ReadId(U32(b + 4), out);
            SetLength(out, b[3], b + 8, 8);
            return true;
        }
        case kCanFdMessage: {
            if (size < 84) return false;
            out.Channel = U16(b);
            out.Dir = (b[2] & kTransmitted) != 0 ? Direction::Tx : Direction::Rx;
            ReadId(U32(b + 4), out);
            const std::uint8_t fdFlags = b[13];
            const std::uint8_t valid = b[14];
            out.Fd = (fdFlags & kFdEdl) != 0;
            // CAN FD has no remote frames: the flag counts on a classic frame only.
            out.Remote = !out.Fd && (b[2] & kRemote) != 0;
            out.Brs = out.Fd && (fdFlags & kFdBrs) != 0;
            out.Esi = out.Fd && (fdFlags & kFdEsi) != 0;
            SetLength(out, b[3], b + 20, std::min<std::uint8_t>(valid, 64));
            return true;
        }
        case kCanFdMessage64: {
            if (size < kFd64Fixed) return false;
            const std::uint8_t valid = b[2];
            if (valid > 64 || size - kFd64Fixed < valid) return false;
            out.Channel = b[0];
            ReadId(U32(b + 4), out);
            const std::uint32_t flags = U32(b + 12);
            out.Fd = (flags & kFd64Edl) != 0;
            out.Remote = !out.Fd && (flags & kFd64Remote) != 0;
            out.Brs = out.Fd && (flags & kFd64Brs) != 0;
            out.Esi = out.Fd && (flags & kFd64Esi) != 0;
            out.Dir = b[34] != 0 ? Direction::Tx : Direction::Rx;
            SetLength(out, b[1], b + kFd64Fixed, valid);
            return true;
        }
        case kCanError:
        case kCanErrorExt: {
            if (size < 4) return false;
            out.Channel = U16(b);
            out.Error = true;
            out.Extended = true;
            out.Id = kBusError;
            out.Len = kErrorDataSize;  // the error class's data, all zero
            return true;
        }
        default: return false;
    }
}

std::string_view TypeName(std::uint32_t type) noexcept {
    // From Vector's binlog_objects.h.
    switch (type) {
        case kCanMessage: return "CAN message";
        case kCanError: return "CAN error frame";
        case 3: return "CAN overload frame";
        case 4: return "CAN driver statistics";
        case 5: return "application trigger";
        case 6:
        case 7:
        case 8:
        case 9: return "environment variable";
        case kLogContainer: return "log container";
        case 31: return "CAN driver error";
        case 44: return "CAN driver hardware sync";
        case 65: return "application text";
        case 71: return "Ethernet frame";
        case 72: return "system variable";
        case kCanErrorExt: return "CAN error frame";
        case 74: return "CAN driver error";
        case kCanMessage2: return "CAN message";
        case 92: return "event comment";
        case 96: return "global marker";
        case kCanFdMessage: return "CAN FD message";
        case kCanFdMessage64: return "CAN FD message";
        case 104: return "CAN FD error frame";
        default: return {};
    }
}

}  // namespace varnock::cli::blf
