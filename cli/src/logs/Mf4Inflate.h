#pragma once

// The DZ blocks of an MF4 file inflated whole (zlib data, libdeflate where
// the build has it, else zlib), transposed back when they were transposed,
// for the byte streams of Mf4Data.h.
//
// The inflater keeps the last few blocks, so that the cursors that read the
// channel groups of one data group side by side inflate each block once;
// the inflated blocks alive at once take at most kMaxHeld bytes, and their
// buffers are reused. Where the build has libdeflate and the machine a
// second core, the block a stream comes to next is inflated on a second
// thread while the stream reads the one before (BlfInflate.h's
// InflateAhead); a block not inflated ahead, or one that did not inflate
// whole there, is inflated when it is come to, so damage reads the same.

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "logs/Mf4Blocks.h"

namespace varnock::cli::blf {
class InflateAhead;
}

namespace varnock::cli::mf4 {

// The most bytes a DZ block may inflate to, and that the inflated blocks
// alive at once may take.
inline constexpr std::size_t kMaxInflated = std::size_t{32} << 20;
inline constexpr std::size_t kMaxHeld = std::size_t{256} << 20;

class Inflater;

// A DZ block inflated: `size` bytes at `bytes`, inside `buffer`, which goes
// back to its inflater with it.
struct Inflated {
    Inflated() = default;
    Inflated(const Inflated&) = delete;
    Inflated& operator=(const Inflated&) = delete;
    ~Inflated();

    std::uint64_t offset = 0;  // the DZ block's
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    Inflater* owner = nullptr;
};

class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The DZ block `block` (its header read), its data of type `kind` ("DT",
    // "SD"): the block inflated, or null with the problem told.
    std::shared_ptr<const Inflated> Inflate(File& file, Trouble& trouble, const Block& block,
                                            std::string_view kind);
    // Starts inflating `block` on the second thread, for Inflate() to take
    // later; nothing when there is none or the block is damaged (which
    // Inflate() tells when it comes to it).
    void Ahead(File& file, const Block& block, std::string_view kind);

    // Whether blocks are inflated ahead (on by default where that helps).
    void InflateAhead(bool ahead);
    // Forgets the blocks kept, before another file.
    void Forget();

private:
    friend struct Inflated;

    struct Fields {
        unsigned zipType = 0;
        std::uint32_t columns = 0;
        std::size_t size = 0;    // inflated
        std::size_t packed = 0;  // compressed
    };
    bool ReadFields(File& file, Trouble& trouble, const Block& block, std::string_view kind,
                    Fields& out);
    bool ReadPacked(File& file, Trouble& trouble, const Block& block, const Fields& fields);
    std::shared_ptr<const Inflated> Kept(std::uint64_t offset) const noexcept;
    bool Zlib(Trouble& trouble, std::uint64_t offset, unsigned char* into, std::size_t size,
              std::size_t packed);
    // A buffer of at least `room` bytes, reused or new.
    std::unique_ptr<char[]> Buffer(std::size_t room, std::size_t& capacity);
    void GiveBack(std::unique_ptr<char[]> buffer, std::size_t capacity) noexcept;

    std::unique_ptr<unsigned char[]> packed_;
    std::size_t packedSize_ = 0;
    z_stream zlib_{};
    bool zlibReady_ = false;
    void* deflate_ = nullptr;  // libdeflate's decompressor
    std::unique_ptr<blf::InflateAhead> ahead_;
    std::uint64_t aheadOffset_ = 0;  // of the block started ahead and not taken, or 0
    std::vector<std::pair<std::unique_ptr<char[]>, std::size_t>> spare_;
    std::size_t held_ = 0;  // the bytes of the inflated blocks alive
    // Last: its blocks go back to the members above when it goes.
    std::array<std::shared_ptr<const Inflated>, 8> kept_;
    std::size_t next_ = 0;  // the place in `kept_` the next block takes
};

}  // namespace varnock::cli::mf4
