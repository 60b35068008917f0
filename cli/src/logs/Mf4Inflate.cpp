#include "logs/Mf4Inflate.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#if VARNOCK_HAVE_LIBDEFLATE
#include <libdeflate.h>

#include "logs/BlfInflate.h"
#else
namespace varnock::cli::blf {
class InflateAhead {};  // never made: a build without libdeflate inflates as it goes
}  // namespace varnock::cli::blf
#endif

namespace varnock::cli::mf4 {

namespace {

constexpr std::size_t kDzFields = 24;  // original type to compressed length
constexpr std::size_t kSpares = 4;
#if VARNOCK_HAVE_LIBDEFLATE
// The room InflateAhead leaves before its data (a container's tail in BLF).
constexpr std::size_t kFront = blf::Inflated::kFront;
#else
constexpr std::size_t kFront = 0;
#endif

}  // namespace

Inflated::~Inflated() {
    if (owner == nullptr) return;
    owner->held_ -= size;
    owner->GiveBack(std::move(buffer), capacity);
}

Inflater::Inflater() {
#if VARNOCK_HAVE_LIBDEFLATE
    InflateAhead(blf::InflateAhead::Helps());
#endif
}

Inflater::~Inflater() {
    kept_ = {};
    if (zlibReady_) inflateEnd(&zlib_);
#if VARNOCK_HAVE_LIBDEFLATE
    if (deflate_ != nullptr)
        libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(deflate_));
#endif
}

void Inflater::InflateAhead(bool ahead) {
#if VARNOCK_HAVE_LIBDEFLATE
    if (!ahead) {
        ahead_.reset();
    } else if (!ahead_) {
        ahead_ = std::make_unique<blf::InflateAhead>();
    }
    aheadOffset_ = 0;
#else
    (void)ahead;
#endif
}

void Inflater::Forget() {
    kept_ = {};
#if VARNOCK_HAVE_LIBDEFLATE
    if (ahead_) ahead_->Drop();
#endif
    aheadOffset_ = 0;
}

std::shared_ptr<const Inflated> Inflater::Kept(std::uint64_t offset) const noexcept {
    for (const auto& block : kept_) {
        if (block && block->offset == offset) return block;
    }
    return nullptr;
}

std::unique_ptr<char[]> Inflater::Buffer(std::size_t room, std::size_t& capacity) {
    for (std::size_t i = 0; i < spare_.size(); ++i) {
        if (spare_[i].second < room) continue;
        capacity = spare_[i].second;
        std::unique_ptr<char[]> out = std::move(spare_[i].first);
        spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(i));
        return out;
    }
    capacity = std::max<std::size_t>(room, 1);
    return std::make_unique_for_overwrite<char[]>(capacity);
}

void Inflater::GiveBack(std::unique_ptr<char[]> buffer, std::size_t capacity) noexcept {
    if (!buffer) return;
    if (spare_.size() == kSpares) {
        // The smallest goes.
        auto smallest =
            std::min_element(spare_.begin(), spare_.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        if (smallest->second >= capacity) return;
        spare_.erase(smallest);
    }
    try {
        spare_.emplace_back(std::move(buffer), capacity);
    } catch (...) {
    }
}

bool Inflater::ReadFields(File& file, Trouble& trouble, const Block& block, std::string_view kind,
                          Fields& out) {
    const std::uint64_t at = block.Offset();
    if (block.DataLength() < kDzFields)
        return trouble.Fail(at, "a DZ block too short for its fields");
    if (block.Length() > file.Size() - at) {
        return trouble.Fail(at, fmt::format("a DZ block of {} bytes, which runs past the end of "
                                            "the file ({} bytes; a truncated file?)",
                                            block.Length(), file.Size()));
    }
    unsigned char fields[kDzFields];
    if (!file.Read(block.DataOffset(), fields, sizeof fields, trouble, at)) return false;
    const std::string_view original(reinterpret_cast<const char*>(fields), 2);
    out.zipType = fields[2];
    out.columns = U32(fields + 4);
    const std::uint64_t size = U64(fields + 8);
    const std::uint64_t packed = U64(fields + 16);
    if (original != kind) {
        return trouble.Fail(
            at, fmt::format("a DZ block that holds a {} block where a {} block "
                            "belongs",
                            original == "DT" || original == "SD" ? original : "??", kind));
    }
    if (out.zipType > 1) {
        return trouble.Fail(at, fmt::format("a DZ block compressed by method {}, which "
                                            "varnock-cli does not read (0 deflate, 1 "
                                            "transposition and deflate)",
                                            out.zipType));
    }
    if (size > kMaxInflated || packed > kMaxInflated + (kMaxInflated >> 4)) {
        return trouble.Fail(at, fmt::format("a DZ block of {} bytes inflating to {}, more than "
                                            "the {} MiB varnock-cli holds at once",
                                            packed, size, kMaxInflated >> 20));
    }
    if (packed > block.DataLength() - kDzFields) {
        return trouble.Fail(at, fmt::format("a DZ block whose {} bytes of compressed data do not "
                                            "fit in its {} bytes",
                                            packed, block.Length()));
    }
    out.size = static_cast<std::size_t>(size);
    out.packed = static_cast<std::size_t>(packed);
    if (held_ + out.size > kMaxHeld) {
        return trouble.Fail(at, fmt::format("a DZ block that would make the blocks inflated and "
                                            "held at once more than {} MiB",
                                            kMaxHeld >> 20));
    }
    return true;
}

bool Inflater::ReadPacked(File& file, Trouble& trouble, const Block& block, const Fields& fields) {
    if (packedSize_ < fields.packed) {
        packed_ = std::make_unique_for_overwrite<unsigned char[]>(fields.packed);
        packedSize_ = fields.packed;
    }
    return file.Read(block.DataOffset() + kDzFields, packed_.get(), fields.packed, trouble,
                     block.Offset());
}

void Inflater::Ahead(File& file, const Block& block, std::string_view kind) {
#if VARNOCK_HAVE_LIBDEFLATE
    const std::uint64_t at = block.Offset();
    if (!ahead_ || at == aheadOffset_ || Kept(at)) return;
    Trouble quiet;
    Fields fields;
    if (!ReadFields(file, quiet, block, kind, fields) || !ReadPacked(file, quiet, block, fields))
        return;
    std::size_t capacity = 0;
    std::unique_ptr<char[]> buffer = Buffer(kFront + fields.size, capacity);
    ahead_->Recycle(std::move(buffer), capacity);
    if (ahead_->Start(at, packed_.get(), fields.packed, fields.size)) aheadOffset_ = at;
#else
    (void)file, (void)block, (void)kind;
#endif
}

std::shared_ptr<const Inflated> Inflater::Inflate(File& file, Trouble& trouble, const Block& block,
                                                  std::string_view kind) {
    const std::uint64_t at = block.Offset();
    if (auto kept = Kept(at)) return kept;
    Fields fields;
    if (!ReadFields(file, trouble, block, kind, fields)) return nullptr;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
#if VARNOCK_HAVE_LIBDEFLATE
    if (ahead_ && aheadOffset_ == at) {
        aheadOffset_ = 0;
        blf::Inflated data;
        if (ahead_->Take(at, fields.packed, fields.size, data)) {
            if (data.Size == fields.size) {
                buffer = std::move(data.Buffer);
                capacity = data.Capacity;
            } else {
                GiveBack(std::move(data.Buffer), data.Capacity);
            }
        }
    }
#endif
    if (!buffer) {
        if (!ReadPacked(file, trouble, block, fields)) return nullptr;
        buffer = Buffer(kFront + fields.size, capacity);
        if (!Zlib(trouble, at, reinterpret_cast<unsigned char*>(buffer.get() + kFront), fields.size,
                  fields.packed)) {
            GiveBack(std::move(buffer), capacity);
            return nullptr;
        }
    }
    const std::uint32_t columns = fields.columns;
    if (fields.zipType == 1 && columns > 1 && fields.size >= columns) {
        // The first rows * columns bytes hold each column's bytes in turn;
        // the bytes after them are as they were.
        std::size_t rowsCapacity = 0;
        std::unique_ptr<char[]> rows = Buffer(kFront + fields.size, rowsCapacity);
        const auto* in = reinterpret_cast<const unsigned char*>(buffer.get() + kFront);
        auto* out = reinterpret_cast<unsigned char*>(rows.get() + kFront);
        const std::size_t count = fields.size / columns;
        for (std::size_t c = 0; c < columns; ++c) {
            const unsigned char* column = in + c * count;
            for (std::size_t r = 0; r < count; ++r) out[r * columns + c] = column[r];
        }
        const std::size_t whole = count * columns;
        std::memcpy(out + whole, in + whole, fields.size - whole);
        GiveBack(std::move(buffer), capacity);
        buffer = std::move(rows);
        capacity = rowsCapacity;
    }
    auto inflated = std::make_shared<Inflated>();
    inflated->offset = at;
    inflated->bytes = reinterpret_cast<const unsigned char*>(buffer.get() + kFront);
    inflated->size = fields.size;
    inflated->buffer = std::move(buffer);
    inflated->capacity = capacity;
    inflated->owner = this;
    held_ += fields.size;
    kept_[next_] = inflated;
    next_ = (next_ + 1) % kept_.size();
    return inflated;
}

bool Inflater::Zlib(Trouble& trouble, std::uint64_t offset, unsigned char* into, std::size_t size,
                    std::size_t packed) {
#if VARNOCK_HAVE_LIBDEFLATE
    // libdeflate inflates a whole block at once, twice as fast as zlib; zlib
    // says why data that libdeflate refuses is damaged.
    if (deflate_ == nullptr) deflate_ = libdeflate_alloc_decompressor();
    std::size_t out = 0;
    if (deflate_ != nullptr &&
        libdeflate_zlib_decompress(static_cast<libdeflate_decompressor*>(deflate_), packed_.get(),
                                   packed, into, size, &out) == LIBDEFLATE_SUCCESS &&
        out == size)
        return true;
#endif
    if (!zlibReady_) {
        zlib_ = z_stream{};
        zlibReady_ = inflateInit(&zlib_) == Z_OK;
        if (!zlibReady_) return trouble.Fail(offset, "cannot start inflating (out of memory)");
    } else {
        inflateReset(&zlib_);
    }
    // The counts fit: both are at most kMaxInflated and a little more.
    zlib_.next_in = packed_.get();
    zlib_.avail_in = static_cast<uInt>(packed);
    unsigned char spare = 0;  // room to tell data that inflates to more than it should
    zlib_.next_out = size > 0 ? into : &spare;
    zlib_.avail_out = static_cast<uInt>(size > 0 ? size : 1);
    int status = inflate(&zlib_, Z_FINISH);
    const std::size_t got = size > 0 ? size - zlib_.avail_out : 1 - zlib_.avail_out;
    if (status == Z_BUF_ERROR && zlib_.avail_out == 0 && size > 0) {
        zlib_.next_out = &spare;
        zlib_.avail_out = 1;
        status = inflate(&zlib_, Z_FINISH);
        if (status == Z_STREAM_END && zlib_.avail_out == 1) return true;
        return trouble.Fail(offset, fmt::format("the DZ block's data inflates to more than the {} "
                                                "bytes its header gives",
                                                size));
    }
    if (status == Z_STREAM_END) {
        if (got == size) return true;
        return trouble.Fail(offset, fmt::format("the DZ block's data inflates to {} bytes, not "
                                                "the {} its header gives",
                                                got, size));
    }
    if (status == Z_MEM_ERROR) return trouble.Fail(offset, "out of memory inflating a DZ block");
    if (status == Z_BUF_ERROR) return trouble.Fail(offset, "the DZ block's zlib data ends early");
    return trouble.Fail(offset, "the DZ block's zlib data is corrupt");
}

}  // namespace varnock::cli::mf4
