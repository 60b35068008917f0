#include "logs/Gzip.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace varnock::cli {

GzipInflater::GzipInflater()
    : input_(std::make_unique_for_overwrite<unsigned char[]>(kInputSize)) {}

GzipInflater::~GzipInflater() {
    if (initialised_) inflateEnd(&stream_);
}

void GzipInflater::Start(std::string_view first, ReadRaw read) {
    read_ = std::move(read);
    problem_.clear();
    ended_ = atInputEnd_ = false;
    if (!initialised_) {
        stream_ = z_stream{};
        // 16 + 15: a gzip header and trailer around a window of up to 32 KiB.
        initialised_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
        if (!initialised_) {
            problem_ = "offset 0: cannot start reading gzip data (out of memory)";
            return;
        }
    } else {
        inflateReset(&stream_);
    }
    // The first read is at most as large as the input buffer (Input.cpp holds
    // the line reader to that): every byte of it is kept.
    const std::size_t size = std::min(first.size(), kInputSize);
    std::memcpy(input_.get(), first.data(), size);
    stream_.next_in = input_.get();
    stream_.avail_in = static_cast<uInt>(size);
    fed_ = size;
}

long GzipInflater::Feed() {
    const long got = read_(reinterpret_cast<char*>(input_.get()), kInputSize);
    if (got < 0) return -1;
    atInputEnd_ = got == 0;
    stream_.next_in = input_.get();
    stream_.avail_in = static_cast<uInt>(got);
    fed_ += static_cast<std::uint64_t>(got);
    return got;
}

void GzipInflater::Fail(std::string_view reason) {
    // The offset of the first compressed byte not taken: zlib finds damage
    // there or a little after where it starts.
    problem_ = fmt::format("offset {}: {}", fed_ - stream_.avail_in, reason);
}

long GzipInflater::Read(char* into, std::size_t room) {
    if (!initialised_ || ended_ || !problem_.empty()) return 0;
    const auto asked = static_cast<uInt>(std::min<std::size_t>(room, UINT32_MAX));
    stream_.next_out = reinterpret_cast<Bytef*>(into);
    stream_.avail_out = asked;
    while (stream_.avail_out > 0) {
        if (stream_.avail_in == 0 && !atInputEnd_ && Feed() < 0) return -1;
        const int status = inflate(&stream_, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            // Another member may follow, as `cat a.gz b.gz` makes.
            if (stream_.avail_in == 0 && !atInputEnd_ && Feed() < 0) return -1;
            if (stream_.avail_in == 0) {
                ended_ = true;
                break;
            }
            if (stream_.avail_in < 2 || stream_.next_in[0] != 0x1F || stream_.next_in[1] != 0x8B) {
                Fail("data after the end of the gzip stream, not read");
                break;
            }
            inflateReset(&stream_);
            continue;
        }
        if (status == Z_BUF_ERROR && stream_.avail_in == 0 && atInputEnd_) {
            Fail("the gzip data ends early (a truncated file?)");
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            Fail(status == Z_MEM_ERROR ? "out of memory reading gzip data"
                                       : "the gzip data is corrupt");
            break;
        }
    }
    return static_cast<long>(asked - stream_.avail_out);
}

}  // namespace varnock::cli
