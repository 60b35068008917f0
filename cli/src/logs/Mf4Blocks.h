#pragma once

// The blocks of an ASAM MDF 4 file (.MF4) this reader reads, from the file's
// bytes at any offset, each checked before it is used: a link that leads
// outside the file, a block of another type than the link's, a size that
// does not hold what the block must, a chain of links that comes back on
// itself, each end the reading with "offset N: reason".
//
// The layouts, all little-endian, from the ASAM MDF 4.1 block structure as
// asammdf's documentation of the format ("MDF v4 blocks") and mdf4-rs's
// sources sum it up:
//
//   ID  (64 bytes at 0) "MDF     " (finalized) or "UnFinMF ", the version as
//       text ("4.11    "), the program, u16 version at 28 (411), at 60 u16
//       unfinalized flags (bit 0 cycle counts not written, 2 the last DT
//       block's length not written, 6 VLSD offsets not written)
//   block header (24 bytes): "##XX", 4 reserved, u64 length (header
//       included), u64 link count; then the links (u64 file offsets, 0 for
//       none), then the block's data
//   HD  links: first DG, FH, CH, AT, EV, comment; data: u64 start time in ns
//       since 1970, i16 time zone and i16 DST offsets in minutes, u8 time
//       flags (bit 0: the start is local time, 1: the offsets are valid)
//   DG  links: next DG, first CG, data, comment; data: u8 record id size
//   CG  links: next CG, first CN, acquisition name, source, first SR,
//       comment; data: u64 record id, u64 cycle count, u16 flags (bit 0 a
//       VLSD group, 1 bus events), u16 path separator, 4 reserved, u32 data
//       bytes, u32 invalidation bytes
//   CN  links: next CN, composition, name, source, conversion, data, unit,
//       comment; data: u8 channel type (0 fixed, 1 VLSD, 2 master, 3 virtual
//       master, 4 sync, 5 maximum length, 6 virtual), u8 sync type (1
//       time), u8 data type (0/1 unsigned LE/BE, 2/3 signed, 4/5 float, 10
//       bytes), u8 bit offset, u32 byte offset, u32 bit count, u32 flags
//   CC  links: name, unit, comment, inverse, references; data: u8 type, u8
//       precision, u16 flags, u16 reference count, u16 value count, f64
//       physical minimum and maximum, then the f64 values
//   TX  data: UTF-8 text ending with a zero byte
//   SI  links: name, path, comment; data: u8 source type, u8 bus type (2
//       CAN, 3 LIN, ...), u8 flags
//   DT, SD  the data (SD: each value a u32 length and its bytes)
//   DZ  data: the original block type ("DT", "SD"), u8 zip type (0 deflate,
//       1 transposition and deflate), reserved, u32 zip parameter (the
//       columns transposed), u64 original length, u64 compressed length,
//       the zlib stream
//   DL  links: next DL, the data blocks; data: u8 flags, 3 reserved, u32 count
//   HL  links: first DL; data: u16 flags, u8 zip type

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varnock::cli::mf4 {

inline constexpr std::size_t kIdBlockSize = 64;
inline constexpr std::size_t kHeaderSize = 24;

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
double F64(const unsigned char* p) noexcept;

// The first problem met, as "offset N: reason"; those after it are dropped.
class Trouble {
public:
    bool Fail(std::uint64_t offset, std::string_view reason);  // false, always
    bool Any() const noexcept { return !text_.empty(); }
    std::string_view Text() const noexcept { return text_; }
    void Clear() noexcept { text_.clear(); }

private:
    std::string text_;
};

// Steps along a chain of links and tells when it comes back to a block it
// has passed (Brent's cycle finding: no memory of the blocks passed).
class LoopGuard {
public:
    // False when `offset` was passed before.
    bool Step(std::uint64_t offset) noexcept {
        if (offset == saved_) return false;
        if (++steps_ == power_) {
            saved_ = offset;
            power_ *= 2;
            steps_ = 0;
        }
        return true;
    }

private:
    std::uint64_t saved_ = 0;
    std::uint64_t power_ = 1;
    std::uint64_t steps_ = 0;
};

// The file, read at any offset.
class File {
public:
    // Reads up to `size` bytes at `offset` into `into`: the count (fewer only
    // at the end of the file), or -1 when the read failed (errno tells why).
    using ReadAt = std::function<long(std::uint64_t offset, char* into, std::size_t size)>;

    void Start(ReadAt read, std::uint64_t size) {
        read_ = std::move(read);
        size_ = size;
    }
    std::uint64_t Size() const noexcept { return size_; }

    // Reads `size` bytes at `offset`: false, with the problem told to
    // `trouble` as at `blame`, when the file ends first or a read fails.
    bool Read(std::uint64_t offset, void* into, std::size_t size, Trouble& trouble,
              std::uint64_t blame);
    // Reads up to `size` bytes: the count, or -1 after a failed read (told).
    long ReadSome(std::uint64_t offset, void* into, std::size_t size, Trouble& trouble);

private:
    ReadAt read_;
    std::uint64_t size_ = 0;
};

// One block: its header, its first links and the first bytes of its data.
class Block {
public:
    // The most links and data bytes held; a block's other links are none here.
    static constexpr std::size_t kHeldLinks = 8;
    static constexpr std::size_t kHeldData = std::size_t{64} << 10;

    // Reads the block that the link at `from` leads to, at `offset`: it must
    // be one of `ids` (two letters each, "DTDZDL"), have at least `links`
    // links and `data` bytes of data, and lie inside the file (when `whole`;
    // else only its header must). `what` names it in messages. False, with
    // the problem told, otherwise.
    bool Read(File& file, Trouble& trouble, std::uint64_t from, std::uint64_t offset,
              std::string_view ids, std::size_t links, std::size_t data, std::string_view what,
              bool whole = true);

    std::uint64_t Offset() const noexcept { return offset_; }
    std::uint64_t Length() const noexcept { return length_; }
    std::string_view Id() const noexcept { return {id_.data(), 2}; }
    std::uint64_t LinkCount() const noexcept { return linkCount_; }
    std::uint64_t Link(std::size_t i) const noexcept { return i < kHeldLinks ? links_[i] : 0; }
    // Where its data starts in the file, and how many bytes it has.
    std::uint64_t DataOffset() const noexcept { return offset_ + kHeaderSize + 8 * linkCount_; }
    std::uint64_t DataLength() const noexcept { return length_ - kHeaderSize - 8 * linkCount_; }
    // The data bytes held (at most kHeldData).
    const unsigned char* Data() const noexcept {
        return reinterpret_cast<const unsigned char*>(data_.data());
    }
    std::size_t Held() const noexcept { return held_; }

private:
    std::uint64_t offset_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t linkCount_ = 0;
    std::array<char, 2> id_{};
    std::array<std::uint64_t, kHeldLinks> links_{};
    std::string data_;
    std::size_t held_ = 0;
};

// The text of a TX block (a name), at most `most` bytes of it; empty for no
// link. False when the link or block is damaged (told).
bool ReadText(File& file, Trouble& trouble, std::uint64_t from, std::uint64_t link,
              std::string& text, std::size_t most = 128);

}  // namespace varnock::cli::mf4
