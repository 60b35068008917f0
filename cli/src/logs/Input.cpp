#include "logs/Input.h"

#include "logs/Blf.h"
#include "logs/Encoding.h"
#include "logs/Mf4.h"
#include "platform/Platform.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnock::cli {

static_assert(LineReader::kReadSize <= GzipInflater::kInputSize,
              "the first read must fit the gzip input buffer whole");

std::uint64_t LineReader::LineFeedsAt(const char* p) noexcept {
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const auto found =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
        bits |= std::uint64_t{found} << (16 * i);
    }
    return bits;
#else
    constexpr std::uint64_t kEach = 0x0101010101010101;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        std::uint64_t word;
        std::memcpy(&word, p + 8 * i, sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        // 0x80 in each byte that was a line feed: no sum leaves its byte.
        const std::uint64_t x = word ^ (kEach * '\n');
        const std::uint64_t zero = ~(((x & (kEach * 0x7F)) + kEach * 0x7F) | x) & (kEach * 0x80);
        // The eight flags gathered into one byte, the first the lowest.
        bits |= ((zero >> 7) * 0x0102040810204080u >> 56) << (8 * i);
    }
    return bits;
#endif
}

// A BLF reader takes all of the first read.
static_assert(LineReader::kReadSize <= BlfReader::kInputSize);

LineReader::LineReader(std::size_t capacity)
    : capacity_(capacity), buffer_(std::make_unique_for_overwrite<char[]>(capacity + kScanned)) {}

LineReader::~LineReader() = default;

void LineReader::Start(int fd, ReadObserver* observer) noexcept {
    begin_ = end_ = 0;
    scanned_ = scanBase_ = 0;
    lineFeeds_ = 0;
    atEnd_ = inOverlong_ = false;
    error_ = 0;
    bytesRead_ = 0;
    sniffed_ = gzip_ = blf_ = mf4_ = false;
    problem_ = {};
    fd_ = fd;
    observer_ = observer;
    text_ = {};
}

void LineReader::StartText(std::string_view text, std::size_t chunk) noexcept {
    Start(-1);
    text_ = text;
    chunk_ = std::max<std::size_t>(chunk, 1);
}

bool LineReader::NextAfterScan(InputLine& line) {
    char* const data = buffer_.get();
    for (;;) {
        if (lineFeeds_ != 0) {
            HandOutLine(line);
            return true;
        }
        if (scanned_ < end_) {
            Scan();
            continue;
        }
        const std::size_t held = end_ - begin_;
        if (held > 0) {
            if (atEnd_ || held == capacity_) {
                // The last line without an ending, or a full buffer without a
                // line break: hand it all out.
                line.body = std::string_view(data + begin_, held);
                line.ending = {};
                line.overlong = inOverlong_ || !atEnd_;
                line.complete = atEnd_;
                inOverlong_ = !atEnd_;
                begin_ = end_;
                return true;
            }
        } else if (atEnd_) {
            if (!inOverlong_) return false;
            // The input ended right after a piece: the line ends here.
            line = InputLine{{}, {}, true, true};
            inOverlong_ = false;
            return true;
        }
        if (!Fill()) {
            if (error_ != 0) return false;
        }
    }
}

bool LineReader::Fill() {
    char* const data = buffer_.get();
    if (begin_ > 0) {
        // The held bytes, all looked at and without a line feed, move to the front.
        std::memmove(data, data + begin_, end_ - begin_);
        end_ -= begin_;
        scanned_ = end_;
        begin_ = 0;
    }
    const std::size_t room = std::min(capacity_ - end_, kReadSize);
    long got = gzip_ ? inflater_->Read(data + end_, room) : ReadRaw(data + end_, room);
    if (!sniffed_ && got > 0) got = Sniff(data + end_, got, room);
    if (got < 0) {
        atEnd_ = true;
        return false;
    }
    end_ += static_cast<std::size_t>(got);
    atEnd_ = got == 0;
    ClearAfterHeld();
    return !atEnd_;
}

long LineReader::Sniff(char* first, long got, std::size_t room) {
    sniffed_ = true;
    Sniffed sniffed = SniffEncoding({first, static_cast<std::size_t>(got)});
    if (sniffed.encoding == InputEncoding::Gzip) {
        if (!inflater_) inflater_ = std::make_unique<GzipInflater>();
        inflater_->Start({first, static_cast<std::size_t>(got)},
                         [this](char* into, std::size_t size) { return ReadRaw(into, size); });
        gzip_ = true;
        // What the gzip data holds is told by its first bytes as a file's is.
        got = inflater_->Read(first, room);
        if (got <= 0) return got;
        sniffed = SniffEncoding({first, static_cast<std::size_t>(got)});
        if (sniffed.encoding == InputEncoding::Gzip) {
            sniffed = {InputEncoding::Other,
                       "gzip data compressed twice; decompress it once first "
                       "(zcat FILE | varnock-cli ...)"};
        }
    }
    switch (sniffed.encoding) {
        case InputEncoding::Text:
        case InputEncoding::Gzip: return got;
        case InputEncoding::Other: problem_ = sniffed.problem; return 0;
        case InputEncoding::Mf4:
            // An MF4 file is read by seeking: not from within gzip data.
            if (gzip_) {
                problem_ = "an MF4 file compressed with gzip; decompress it first";
                return 0;
            }
            StartMf4({first, static_cast<std::size_t>(got)});
            return 0;
        case InputEncoding::Blf: break;
    }
    if (!blfReader_) blfReader_ = std::make_unique<BlfReader>();
    BlfReader::ReadRaw read = [this](char* into, std::size_t size) { return ReadRaw(into, size); };
    if (gzip_) read = [this](char* into, std::size_t size) { return inflater_->Read(into, size); };
    blfReader_->Start({first, static_cast<std::size_t>(got)}, std::move(read));
    blf_ = true;
    return 0;
}

long LineReader::ReadRaw(char* into, std::size_t room) {
    if (fd_ < 0) {
        const std::size_t size = std::min({room, chunk_, text_.size()});
        if (size > 0) std::memcpy(into, text_.data(), size);
        text_.remove_prefix(size);
        return static_cast<long>(size);
    }
    if (observer_ != nullptr) observer_->BeforeRead();
    std::ptrdiff_t got;
    do {
        got = platform::Read(fd_, into, room);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error_ = errno;
        return -1;
    }
    bytesRead_ += static_cast<std::uint64_t>(got);
    if (observer_ != nullptr) observer_->AfterRead(bytesRead_);
    return static_cast<long>(got);
}

std::string_view LineReader::Problem() const noexcept {
    // Damaged gzip data ends what it holds: the damage is the cause.
    if (InflateProblem()) return inflater_->Problem();
    if (blf_) return blfReader_->Problem();
    if (mf4_) return mf4Reader_->Problem();
    return problem_;
}

}  // namespace varnock::cli
