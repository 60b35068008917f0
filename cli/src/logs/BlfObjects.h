#pragma once

// The objects of Vector's binary logging format (BLF) that hold CAN frames,
// read from their bytes: the file's start time, what a frame object says, the
// names of the object types. BlfFrameText.h writes each frame as a line.
//
// The layouts, all little-endian, as python-can's can/io/blf.py reads and
// writes them and as Vector's binlog_objects.h (published with the lblf
// reader) declares them:
//
//   file header   "LOGG", u32 header size (144), application and format
//                 versions, sizes and object counts, then at byte 40 the start
//                 as a SYSTEMTIME (eight u16: year, month, day of week, day,
//                 hour, minute, second, millisecond; local time), at 56 the end
//   object header "LOBJ", u16 header size, u16 header version, u32 object size
//                 (header included, padding not), u32 object type; version 1
//                 adds u32 flags, u16 client index, u16 object version, u64
//                 time stamp (32 bytes in all); version 2 adds u32 flags, u8
//                 time stamp status, a reserved byte, u16 object version, u64
//                 time stamp, u64 original time stamp (40 bytes). Flags 1:
//                 the time stamp counts 10 us, else 1 ns, since the start.
//   log container type 10: u16 compression method (0 stored, 2 zlib), 6
//                 reserved bytes, u32 size of the data uncompressed, 4
//                 reserved bytes, then the data: the objects, one after the
//                 other, an object possibly continued in the next container
//
// and the frame objects' bodies after their object header:
//
//   CAN_MESSAGE (1), CAN_MESSAGE2 (86): u16 channel, u8 flags (bit 0
//       transmitted, bit 7 remote), u8 DLC, u32 identifier (bit 31: 29-bit),
//       8 data bytes
//   CAN_FD_MESSAGE (100): u16 channel, u8 flags, u8 DLC, u32 identifier, u32
//       frame length, u8 bit count, u8 FD flags (bit 0 EDL, 1 BRS, 2 ESI), u8
//       valid data bytes, 5 reserved, 64 data bytes
//   CAN_FD_MESSAGE_64 (101): u8 channel, u8 DLC, u8 valid data bytes, u8 tx
//       count, u32 identifier, u32 frame length, u32 flags (0x10 remote,
//       0x1000 EDL, 0x2000 BRS, 0x4000 ESI), four u32 bit timings and
//       offsets, u16 bit count, u8 direction, u8 extended data offset, u32
//       CRC (40 bytes), then the valid data bytes
//   CAN_ERROR (2), CAN_ERROR_EXT (73): u16 channel, u16 length, ... (an
//       error frame: only the channel is read)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "logs/LogLine.h"

namespace varnock::cli::blf {

inline constexpr std::uint32_t kCanMessage = 1;
inline constexpr std::uint32_t kCanError = 2;
inline constexpr std::uint32_t kLogContainer = 10;
inline constexpr std::uint32_t kCanErrorExt = 73;
inline constexpr std::uint32_t kCanMessage2 = 86;
inline constexpr std::uint32_t kCanFdMessage = 100;
inline constexpr std::uint32_t kCanFdMessage64 = 101;

inline constexpr std::size_t kFileHeaderFields = 72;  // "LOGG" to the end of the two SYSTEMTIMEs
inline constexpr std::size_t kStartTimeAt = 40;
inline constexpr std::size_t kBaseHeader = 16;  // "LOBJ" to the object type
inline constexpr std::size_t kContainerHeader = 32;

inline std::uint16_t U16(const unsigned char* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t U32(const unsigned char* p) noexcept {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
inline std::uint64_t U64(const unsigned char* p) noexcept {
    return std::uint64_t{U32(p)} | std::uint64_t{U32(p + 4)} << 32;
}

// An object starts right after the one before or up to 4 bytes later: the
// padding after an object is its size modulo 4 in the files python-can and
// Vector's tools write, and python-can looks for the next signature that far.
inline constexpr std::size_t kSlack = 4;
inline constexpr std::size_t kLookAhead = kSlack + kBaseHeader;
inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

inline bool IsSignature(const unsigned char* p) noexcept { return std::memcmp(p, "LOBJ", 4) == 0; }

// Where the signature is among the first kSlack + 1 places of `size` bytes.
inline std::size_t FindSignature(const unsigned char* p, std::size_t size) noexcept {
    for (std::size_t k = 0; k <= kSlack && k + 4 <= size; ++k) {
        if (IsSignature(p + k)) return k;
    }
    return kNone;
}

// Whether `size` bytes are padding.
inline bool AllZero(const unsigned char* p, std::size_t size) noexcept {
    return std::all_of(p, p + size, [](unsigned char c) { return c == 0; });
}

// The object header's size by its version (32 or 40 bytes), 0 for a version
// this reader does not know.
inline std::size_t ObjectHeaderSize(std::uint16_t version) noexcept {
    return version == 1 ? 32 : version == 2 ? 40 : 0;
}

// The start of the log: seconds since 1970 and nanoseconds.
struct StartTime {
    std::uint64_t Seconds = 0;
    std::uint32_t Nanoseconds = 0;
};

// The start time from the file header's SYSTEMTIME at `p` (16 bytes), a
// wall-clock time read in the local time zone as python-can reads it. A time
// that is no valid date, or before 1970, counts as 0: the frames' times are
// then those since the start of the measurement.
StartTime ReadStartTime(const unsigned char* p) noexcept;

// The seconds since 1970 of the local wall-clock time `wall`, given as seconds
// since 1970 as if the wall clock were UTC. A time that happens twice (when
// the clocks go back) is the earlier instant; one that never happens (when
// they go forward) is read with the offset before the change.
std::int64_t LocalWallToEpoch(std::int64_t wall) noexcept;

inline bool IsFrameType(std::uint32_t type) noexcept {
    return type == kCanMessage || type == kCanMessage2 || type == kCanFdMessage ||
           type == kCanFdMessage64 || type == kCanError || type == kCanErrorExt;
}

// What a frame object says.
struct FrameFacts {
    std::uint32_t Id = 0;  // without the flag bit
    std::uint16_t Channel = 0;
    // Data bytes by the DLC (CAN FD's lengths for an FD frame); for a remote
    // frame the requested length.
    std::uint8_t Len = 0;
    bool Extended = false;
    bool Remote = false;
    bool Fd = false;
    bool Brs = false;
    bool Esi = false;
    bool Error = false;
    Direction Dir = Direction::None;
    // The first Stored of the Len data bytes, the others being zero (none for
    // remote and error frames).
    const unsigned char* Data = nullptr;
    std::uint8_t Stored = 0;
};

// Reads the body of a frame object of `type` (IsFrameType), `size` bytes at
// `body`. False when they are too few for the type.
bool ReadFrameBody(std::uint32_t type, const unsigned char* body, std::size_t size,
                   FrameFacts& out) noexcept;

// The name of an object type for messages, e.g. "global marker"; empty for a
// type without one here.
std::string_view TypeName(std::uint32_t type) noexcept;

}  // namespace varnock::cli::blf
