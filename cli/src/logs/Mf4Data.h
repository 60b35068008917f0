#pragma once

// The data of an MF4 file read as one stream of bytes: a data group's
// records, or a channel's signal data, stored in one DT (SD) block or in DZ
// blocks (deflate, or transposition and deflate) or in a list of them (DL
// blocks, an HL block first), a record running on from one block into the
// next (Mf4Blocks.h has the layouts).
//
// A stream holds a window of a DT block's bytes at a time, read at its
// offset, or one DZ block inflated whole (at most kMaxInflated bytes): the
// streams of a file share the last few blocks inflated, so that the cursors
// that read a data group's channel groups side by side inflate each block
// once, and the inflated blocks held at once take at most kMaxHeld bytes. In
// a file that was not finalized, the last DT (SD)
// block written runs to the end of the file whatever its length says.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "logs/Mf4Blocks.h"
#include "logs/Mf4Inflate.h"

namespace varnock::cli::mf4 {

// The most bytes one Take() hands out.
inline constexpr std::size_t kMaxTake = 4096;

// What the streams of a file share.
struct StreamSource {
    File* file = nullptr;
    Trouble* trouble = nullptr;
    Inflater* inflater = nullptr;
    // The DT (SD) block that runs to the end of the file whatever its length
    // says (in a file not finalized, the last block written), or 0.
    std::uint64_t openBlock = 0;
    std::string_view kind;   // "DT" for records, "SD" for signal data
    std::size_t window = 0;  // bytes of a DT block read at once
};

class ByteStream {
public:
    ByteStream() = default;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // Starts the stream of the blocks that `link`, at `from`, leads to (none
    // for 0: an empty stream).
    void Start(const StreamSource& source, std::uint64_t from, std::uint64_t link);
    // Starts it again from its first byte.
    void Rewind() { Start(source_, from_, link_); }
    // The last data block of the chain that `link`, at `from`, leads to;
    // 0 for none or a damaged chain.
    static std::uint64_t LastBlock(const StreamSource& source, std::uint64_t from,
                                   std::uint64_t link);

    // The next `size` bytes (at most kMaxTake) in one piece, valid until the
    // next call; null when the stream ends first (Failed() tells whether a
    // problem ended it).
    const unsigned char* Take(std::size_t size) {
        if (segment_.size - used_ >= size) [[likely]] {
            const unsigned char* p = segment_.bytes + used_;
            used_ += size;
            return p;
        }
        return TakeAcross(size);
    }
    // The next `size` bytes copied to `into`, which has room for `kRoom` (at
    // least `size`): the bytes after them too where the block read holds
    // them, a fixed count being quicker to copy. False when the stream ends
    // first.
    template <std::size_t kRoom>
    bool CopyOut(unsigned char* into, std::size_t size) {
        if (segment_.size - used_ >= kRoom) [[likely]] {
            std::memcpy(into, segment_.bytes + used_, kRoom);
            used_ += size;
            return true;
        }
        const unsigned char* p = Take(size);
        if (p == nullptr) return false;
        std::memcpy(into, p, size);
        return true;
    }
    // The bytes of the block read that are not taken yet, and their count
    // in `left`, for a reader that looks at several records at once; none
    // is taken until Consume() takes them.
    const unsigned char* Ahead(std::size_t& left) const noexcept {
        left = segment_.size - used_;
        return segment_.bytes + used_;
    }
    void Consume(std::size_t size) noexcept { used_ += size; }
    // Skips `size` bytes: false when the stream ends first.
    bool Skip(std::uint64_t size);
    // True when no byte is left (or a problem ended the stream).
    bool AtEnd() { return used_ == segment_.size && !NextSegment(); }

    bool Failed() const noexcept { return failed_; }
    // The bytes taken or skipped so far.
    std::uint64_t Position() const noexcept { return base_ + used_; }
    // Where the next byte is in the file, for messages: in a DZ block, the block's offset.
    std::uint64_t FileOffset() const noexcept {
        return segment_.raw ? segment_.file + used_ : segment_.file;
    }

private:
    struct Segment {
        const unsigned char* bytes = nullptr;
        std::size_t size = 0;
        std::uint64_t file = 0;  // the offset of its first byte, or of its DZ block
        bool raw = true;
    };

    const unsigned char* TakeAcross(std::size_t size);
    bool NextSegment();  // false at the end of the stream or on a problem
    bool NextBlock();    // the next block of the chain into place
    // The next data block's link and the block it is in; false at the end
    // of the chain or on a problem.
    bool NextLink(std::uint64_t& link, std::uint64_t& from);
    bool ListLink(std::uint64_t index, std::uint64_t& link);  // the list's `index`th data link
    void AheadNext();  // has the inflater start on the block after this one
    bool Fail(std::uint64_t offset, std::string_view reason);

    StreamSource source_;
    std::uint64_t from_ = 0;
    std::uint64_t link_ = 0;
    bool failed_ = false;
    bool begun_ = false;  // the first block's type is known

    // Where the chain stands: a single block, or the DL block `list_`'s
    // links, `index_` of `count_` done, then the list at `nextList_`.
    bool single_ = false;
    bool singleDone_ = false;
    std::uint64_t list_ = 0;
    std::uint64_t listFrom_ = 0;  // the block that links to `list_`
    std::uint64_t nextList_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t index_ = 0;
    LoopGuard lists_;

    // The block read: a DT (SD) block's bytes from `rawAt_` to `rawEnd_` not
    // yet read into the window (`rawCut_`: it was cut by the file's end), or
    // an inflated block.
    std::uint64_t rawAt_ = 0;
    std::uint64_t rawEnd_ = 0;
    std::uint64_t rawBlock_ = 0;
    bool rawCut_ = false;
    std::shared_ptr<const Inflated> inflated_;
    bool inflatedShown_ = true;

    Segment segment_;
    std::size_t used_ = 0;
    std::uint64_t base_ = 0;  // Position() of the segment's first byte
    std::unique_ptr<unsigned char[]> window_;
    std::size_t windowSize_ = 0;
    std::array<unsigned char, kMaxTake> staged_{};
    Block block_;      // the data block read
    Block listBlock_;  // the DL block read
    Block ahead_;      // the block after the one read
};

}  // namespace varnock::cli::mf4
