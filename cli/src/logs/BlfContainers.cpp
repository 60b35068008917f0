#include "logs/BlfContainers.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#if VARNOCK_HAVE_LIBDEFLATE
#include <libdeflate.h>

#include "logs/BlfInflate.h"
#else
namespace varnock::cli::blf {
class InflateAhead {};  // never made: a build without libdeflate inflates as it goes
}  // namespace varnock::cli::blf
#endif

namespace varnock::cli::blf {

namespace {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kZlib = 2;

}  // namespace

Containers::Containers() : in_(std::make_unique_for_overwrite<char[]>(kInputSize)) {
#if VARNOCK_HAVE_LIBDEFLATE
    InflateAhead(blf::InflateAhead::Helps());
#endif
}

Containers::~Containers() {
    if (zlibReady_) inflateEnd(&zlib_);
#if VARNOCK_HAVE_LIBDEFLATE
    if (deflate_ != nullptr)
        libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(deflate_));
#endif
}

bool Containers::CanInflateAhead() noexcept {
#if VARNOCK_HAVE_LIBDEFLATE
    return true;
#else
    return false;
#endif
}

void Containers::InflateAhead(bool ahead) {
#if VARNOCK_HAVE_LIBDEFLATE
    if (!ahead) {
        ahead_.reset();
    } else if (!ahead_) {
        ahead_ = std::make_unique<blf::InflateAhead>();
    }
#else
    (void)ahead;
#endif
}

void Containers::Start(std::string_view first, ReadRaw read) {
    read_ = std::move(read);
    inBegin_ = 0;
    inEnd_ = std::min(first.size(), kInputSize);
    std::memcpy(in_.get(), first.data(), inEnd_);
    fileOffset_ = 0;
    atEnd_ = failed_ = false;
    pos_ = end_ = 0;
    dataEnd_ = false;
    containerOffset_ = inflatedAhead_ = 0;
    outsideSize_ = 0;
    damage_.clear();
#if VARNOCK_HAVE_LIBDEFLATE
    if (ahead_) ahead_->Drop();
#endif
    problem_.clear();
}

bool Containers::ReadHeader(StartTime& start) {
    if (!Have(kFileHeaderFields)) {
        return !failed_ && Fail(fileOffset_ + Held(), "the file ends inside its BLF header");
    }
    const std::uint32_t size = U32(In() + 4);
    if (size < kFileHeaderFields) {
        return Fail(4, fmt::format("a BLF file header of {} bytes, less than the {} bytes it holds",
                                   size, kFileHeaderFields));
    }
    start = ReadStartTime(In() + kStartTimeAt);
    if (!SkipBytes(size)) {
        return !failed_ && Fail(fileOffset_, "the file ends inside its BLF header");
    }
    return true;
}

Containers::Loaded Containers::Load() {
    damage_.clear();
    if (!problem_.empty() || failed_ || dataEnd_) return Loaded::None;
    // The bytes not read yet move to the front, the next container's after them.
    const std::size_t tail = end_ - pos_;
    if (tail > 0) std::memmove(window_.get(), window_.get() + pos_, tail);
    pos_ = 0;
    end_ = tail;
    for (;;) {
        if (outsideSize_ > 0) {
            const std::uint64_t offset = fileOffset_;
            if (!SkipBytes(std::exchange(outsideSize_, 0))) {
                if (!failed_) Fail(offset, "the file ends inside this object (a truncated file?)");
                return Loaded::None;
            }
        }
        if (!Have(kLookAhead) && failed_) return Loaded::None;
        const std::size_t k = FindSignature(In(), Held());
        if (k == kNone) {
            dataEnd_ = true;
            if (atEnd_ && Held() <= kSlack && AllZero(In(), Held())) return Loaded::None;
            Fail(fileOffset_, atEnd_ && Held() < kLookAhead
                                  ? "the file ends with bytes that are no object"
                                  : "no object (LOBJ) starts here");
            return Loaded::None;
        }
        const std::uint64_t offset = fileOffset_ + k;
        if (Held() - k < kBaseHeader) {
            Fail(offset, "the file ends inside an object's header (a truncated file?)");
            return Loaded::None;
        }
        const std::uint32_t size = U32(In() + k + 8);
        const std::uint32_t type = U32(In() + k + 12);
        if (type != kLogContainer) {
            if (size < kBaseHeader) {
                Fail(offset, fmt::format("an object that gives its size as {} bytes, less "
                                         "than its header",
                                         size));
                return Loaded::None;
            }
            Drop(k);
            outsideType_ = type;
            outsideSize_ = size;
            return Loaded::Outside;
        }
        if (size < kContainerHeader) {
            Fail(offset, fmt::format("a log container that gives its size as {} bytes, "
                                     "less than its header",
                                     size));
            return Loaded::None;
        }
        if (!Have(k + kContainerHeader)) {
            if (!failed_) {
                Fail(offset, "the file ends inside a log container's header (a truncated file?)");
            }
            return Loaded::None;
        }
        const std::uint16_t method = U16(In() + k + 16);
        const std::uint32_t unpacked = U32(In() + k + 24);
        Drop(k + kContainerHeader);
        containerOffset_ = offset;
        if (LoadData(method, size - kContainerHeader, unpacked)) {
            StartAhead();
            return Loaded::Container;
        }
        if (!damage_.empty()) {
            // Nothing of it is read, nor the start of an object that ran on into it.
            pos_ = end_ = 0;
            return Loaded::Damaged;
        }
        // What inflated of the container a file ends in is read up to the end.
        if (!problem_.empty() || failed_) return end_ > pos_ ? Loaded::Container : Loaded::None;
    }
}

bool Containers::Fail(std::uint64_t offset, std::string_view reason) {
    if (problem_.empty()) problem_ = fmt::format("offset {}: {}", offset, reason);
    return false;
}

bool Containers::LoadData(std::uint16_t method, std::uint64_t size, std::uint32_t unpacked) {
    if (method != kStored && method != kZlib) {
        return PassOver(size, fmt::format("a log container compressed by method {}, which "
                                          "varnock-cli does not read (0 stored, 2 zlib)",
                                          method));
    }
    const std::uint64_t room = method == kStored ? size : unpacked;
    if (std::max(size, room) > kMaxData) {
        return PassOver(size, fmt::format("a log container of {} bytes, more than the {} MiB "
                                          "varnock-cli reads at once",
                                          std::max(size, room), kMaxData >> 20));
    }
    const auto bytes = static_cast<std::size_t>(size);
    GrowWindow(end_ + static_cast<std::size_t>(room));
    if (method == kStored) {
        const std::size_t got = ReadInto(window_.get() + end_, bytes);
        end_ += got;
        if (got < bytes && !failed_) {
            Fail(containerOffset_, "the file ends inside this log container (a truncated file?)");
        }
        return got == bytes;
    }
    if (TakeAhead(bytes, unpacked)) return true;
    if (packedSize_ < bytes) {
        packed_ = std::make_unique_for_overwrite<unsigned char[]>(bytes);
        packedSize_ = bytes;
    }
    const std::size_t got = ReadInto(reinterpret_cast<char*>(packed_.get()), bytes);
    if (failed_) return false;
    end_ += Inflate(got, window_.get() + end_, static_cast<std::size_t>(room), got < bytes);
    return problem_.empty() && damage_.empty();
}

bool Containers::PassOver(std::uint64_t size, std::string_view reason) {
    damage_ = fmt::format("offset {}: {}", containerOffset_, reason);
    if (!SkipBytes(size) && !failed_) {
        Fail(containerOffset_, "the file ends inside this log container (a truncated file?)");
    }
    return false;
}

std::size_t Containers::Inflate(std::size_t size, char* into, std::size_t room, bool cut) {
#if VARNOCK_HAVE_LIBDEFLATE
    // libdeflate inflates a whole buffer at once, twice as fast as zlib; zlib
    // reads what it can of data that is cut short, and says why data that is
    // damaged does not inflate.
    if (!cut) {
        if (deflate_ == nullptr) deflate_ = libdeflate_alloc_decompressor();
        std::size_t out = 0;
        if (deflate_ != nullptr &&
            libdeflate_zlib_decompress(static_cast<libdeflate_decompressor*>(deflate_),
                                       packed_.get(), size, into, room, &out) == LIBDEFLATE_SUCCESS)
            return out;
    }
#endif
    if (!zlibReady_) {
        zlib_ = z_stream{};
        zlibReady_ = inflateInit(&zlib_) == Z_OK;
        if (!zlibReady_) {
            Fail(containerOffset_, "cannot start inflating a log container (out of memory)");
            return 0;
        }
    } else {
        inflateReset(&zlib_);
    }
    zlib_.next_in = packed_.get();
    zlib_.avail_in = static_cast<uInt>(size);
    zlib_.next_out = reinterpret_cast<Bytef*>(into);
    zlib_.avail_out = static_cast<uInt>(room);
    const int status = inflate(&zlib_, Z_FINISH);
    const std::size_t out = room - zlib_.avail_out;
    if (status == Z_STREAM_END) return out;
    // A file cut short ends with what inflated of its last container. Data
    // that is damaged is not read at all: what zlib gives before it finds
    // the damage may be wrong already, and is checked by nothing.
    const bool truncated = status == Z_OK || status == Z_BUF_ERROR;
    if (cut && truncated) {
        Fail(containerOffset_, "the file ends inside this log container (a truncated file?)");
        return out;
    }
    if (status == Z_MEM_ERROR) {
        Fail(containerOffset_, "out of memory inflating a log container");
        return out;
    }
    if (cut) {
        Fail(containerOffset_, "the log container's zlib data is corrupt");
        return out;
    }
    if (truncated && zlib_.avail_out == 0) {
        damage_ = fmt::format(
            "offset {}: the log container's data inflates to more than the {} bytes its header "
            "gives",
            containerOffset_, room);
    } else {
        damage_ = fmt::format("offset {}: the log container's zlib data {}", containerOffset_,
                              truncated ? "ends early" : "is corrupt");
    }
    return 0;
}

void Containers::StartAhead() {
#if VARNOCK_HAVE_LIBDEFLATE
    // Only a container whose bytes are all held: reading on would change what
    // a failed read or a short file lets through.
    if (!ahead_) return;
    const std::size_t k = FindSignature(In(), Held());
    if (k == kNone || Held() - k < kContainerHeader) return;
    const unsigned char* h = In() + k;
    const std::uint32_t size = U32(h + 8);
    const std::uint32_t unpacked = U32(h + 24);
    if (U32(h + 12) != kLogContainer || U16(h + 16) != kZlib || size < kContainerHeader ||
        Held() - k < size || unpacked > kMaxData)
        return;
    ahead_->Start(fileOffset_ + k, h + kContainerHeader, size - kContainerHeader, unpacked);
#endif
}

bool Containers::TakeAhead(std::size_t size, std::uint32_t unpacked) {
#if VARNOCK_HAVE_LIBDEFLATE
    Inflated data;
    if (!ahead_ || !ahead_->Take(containerOffset_, size, unpacked, data)) return false;
    // The unread bytes, the start of an object at most, go in front of it.
    const std::size_t tail = end_ - pos_;
    if (Held() < size || tail > Inflated::kFront) {
        ahead_->Recycle(std::move(data.Buffer), data.Capacity);
        return false;
    }
    char* const front = data.Buffer.get() + Inflated::kFront;
    if (tail > 0) std::memcpy(front - tail, window_.get() + pos_, tail);
    if (window_) ahead_->Recycle(std::move(window_), windowSize_);
    window_ = std::move(data.Buffer);
    windowSize_ = data.Capacity;
    pos_ = Inflated::kFront - tail;
    end_ = Inflated::kFront + data.Size;
    Drop(size);
    ++inflatedAhead_;
    return true;
#else
    (void)size, (void)unpacked;
    return false;
#endif
}

bool Containers::Have(std::size_t size) {
    while (Held() < size) {
        if (atEnd_ || failed_) return false;
        if (inBegin_ > 0) {
            std::memmove(in_.get(), in_.get() + inBegin_, Held());
            inEnd_ -= inBegin_;
            inBegin_ = 0;
        }
        const long got = read_(in_.get() + inEnd_, kInputSize - inEnd_);
        if (got < 0) failed_ = true;
        if (got == 0) atEnd_ = true;
        if (got > 0) inEnd_ += static_cast<std::size_t>(got);
    }
    return true;
}

void Containers::Drop(std::size_t size) noexcept {
    inBegin_ += size;
    fileOffset_ += size;
}

std::size_t Containers::ReadInto(char* into, std::size_t size) {
    std::size_t done = std::min(size, Held());
    if (done > 0) std::memcpy(into, in_.get() + inBegin_, done);
    Drop(done);
    // The rest straight from the input.
    while (done < size && !atEnd_ && !failed_) {
        const long got = read_(into + done, size - done);
        if (got < 0) failed_ = true;
        if (got == 0) atEnd_ = true;
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            fileOffset_ += static_cast<std::uint64_t>(got);
        }
    }
    return done;
}

bool Containers::SkipBytes(std::uint64_t size) {
    for (;;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, Held()));
        Drop(n);
        size -= n;
        if (size == 0) return true;
        if (!Have(1)) return false;
    }
}

void Containers::GrowWindow(std::size_t size) {
    if (size <= windowSize_ && window_) return;  // (zlib wants a buffer, even for no bytes)
    const std::size_t grown = std::max({size, windowSize_ * 2, std::size_t{256} << 10});
    auto window = std::make_unique_for_overwrite<char[]>(grown);
    if (end_ > 0) std::memcpy(window.get(), window_.get(), end_);
    window_ = std::move(window);
    windowSize_ = grown;
}

}  // namespace varnock::cli::blf
