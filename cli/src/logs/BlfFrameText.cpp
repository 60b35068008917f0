#include "logs/BlfFrameText.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "text/Format.h"

namespace varnock::cli::blf {

namespace {

// candump's error frame flag (linux/can/error.h).
constexpr std::uint32_t kCandumpErrorFlag = 0x20000000;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Each number below 100 as two decimal digits.
constexpr std::array<std::array<char, 2>, 100> kDecimalPairs = [] {
    std::array<std::array<char, 2>, 100> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[i] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
    }
    return pairs;
}();

// Four digits of `value` (below 10,000), leading zeros kept.
char* PutFourDigits(char* p, std::uint32_t value) noexcept {
    std::memcpy(p, kDecimalPairs[value / 100].data(), 2);
    std::memcpy(p + 2, kDecimalPairs[value % 100].data(), 2);
    return p + 4;
}

// Nanoseconds (below a billion) as 9 digits, microseconds (below a million) as 6.
char* PutNanoseconds(char* p, std::uint32_t value) noexcept {
    *p++ = static_cast<char>('0' + value / 100'000'000);
    value %= 100'000'000;
    p = PutFourDigits(p, value / 10'000);
    return PutFourDigits(p, value % 10'000);
}
char* PutMicroseconds(char* p, std::uint32_t value) noexcept {
    std::memcpy(p, kDecimalPairs[value / 10'000].data(), 2);
    return PutFourDigits(p + 2, value % 10'000);
}

}  // namespace

void FrameText::Start(StartTime start) noexcept {
    start_ = start;
    secondsSize_ = 0;
    channelSize_ = 0;
}

char* FrameText::PutSeconds(char* p, std::uint64_t seconds) noexcept {
    if (secondsSize_ == 0 || seconds != lastSeconds_) {
        lastSeconds_ = seconds;
        secondsSize_ = static_cast<std::size_t>(
            std::to_chars(secondsText_, secondsText_ + sizeof secondsText_, seconds).ptr -
            secondsText_);
    }
    std::memcpy(p, secondsText_, sizeof secondsText_);  // a fixed size is quicker; the rest is room
    return p + secondsSize_;
}

std::string_view FrameText::Write(const FrameFacts& facts, std::uint64_t stamp,
                                  bool tenMicroseconds, LogLine& line, bool withLine) noexcept {
    // The time: the start plus the stamp, in whole numbers.
    constexpr std::uint64_t kBillion = 1'000'000'000;
    std::uint64_t seconds = tenMicroseconds ? stamp / 100'000 : stamp / kBillion;
    std::uint64_t nanoseconds =
        (tenMicroseconds ? stamp % 100'000 * 10'000 : stamp % kBillion) + start_.Nanoseconds;
    if (nanoseconds >= kBillion) {
        nanoseconds -= kBillion;
        ++seconds;
    }
    char* t = PutSeconds(time_, start_.Seconds + seconds);
    const auto whole = static_cast<std::size_t>(t - time_);
    *t++ = '.';
    const auto fraction = static_cast<std::uint32_t>(nanoseconds);
    t = tenMicroseconds ? PutMicroseconds(t, fraction / 1000) : PutNanoseconds(t, fraction);
    const std::string_view time(time_, static_cast<std::size_t>(t - time_));
    if (channelSize_ == 0 || facts.Channel != lastChannel_) {
        lastChannel_ = facts.Channel;
        channelSize_ = static_cast<std::size_t>(
            std::to_chars(channelText_, channelText_ + sizeof channelText_, facts.Channel).ptr -
            channelText_);
    }
    const std::string_view iface(channelText_, channelSize_);
    // The frame's data, whole words of it: the digits of the line past its
    // length are written over.
    CanFrame& f = line.frame;
    f.data = {};
    if (!facts.Remote) {
        if (facts.Stored == 8) {
            std::memcpy(f.data.data(), facts.Data, 8);
        } else if (facts.Stored > 0) {
            std::memcpy(f.data.data(), facts.Data, facts.Stored);
        }
    }
    Fill(facts, time, iface, line);
    if (!withLine) return {};

    char* p = text_;
    *p++ = '(';
    static_assert(sizeof time_ >= sizeof secondsText_ + 7);
    std::memcpy(p, time_, sizeof secondsText_ + 7);  // the time with 6 decimals, and room
    p += whole + 7;
    *p++ = ')';
    *p++ = ' ';
    std::memcpy(p, channelText_, sizeof channelText_);
    p += channelSize_;
    *p++ = ' ';
    if (facts.Error) {
        p = PutCanId(p, kCandumpErrorFlag | facts.Id);
    } else if (facts.Extended) {
        p = PutCanId(p, facts.Id);
    } else {
        *p++ = kHexDigits[(facts.Id >> 8) & 0x7];
        p = PutHexByte(p, static_cast<std::uint8_t>(facts.Id));
    }
    *p++ = '#';
    if (facts.Remote) {
        *p++ = 'R';
        if (facts.Len > 0) *p++ = static_cast<char>('0' + facts.Len);
    } else {
        if (facts.Fd) {
            *p++ = '#';
            *p++ = kHexDigits[(facts.Brs ? 1 : 0) | (facts.Esi ? 2 : 0)];
        }
        // Whole words of digits: those past the length are written over.
        PutHexWords(p, f.data.data(), (facts.Len + 3u) & ~3u);
        p += 2 * facts.Len;
    }
    if (!facts.Error) {
        *p++ = ' ';
        *p++ = facts.Dir == Direction::Tx ? 'T' : 'R';
    }
    return {text_, static_cast<std::size_t>(p - text_)};
}

void FrameText::Fill(const FrameFacts& facts, std::string_view time, std::string_view iface,
                     LogLine& line) noexcept {
    line.kind = LineKind::Frame;
    line.format = LogFormat::CandumpLog;
    line.reason = {};
    CanFrame& f = line.frame;
    f.id = facts.Id;
    f.extended = facts.Extended;
    f.error = facts.Error;
    f.remote = facts.Remote;
    f.fd = facts.Fd;
    f.hasData = true;
    f.len = facts.Len;
    if (facts.Remote) f.data = {};
    f.time = time;
    f.iface = iface;
    f.dir = facts.Error ? Direction::None : facts.Dir;
    f.timeBase = TimeBase::Absolute;
    f.timeUnit = TimeUnit::Seconds;
    f.ForgetSeconds();
    f.startWallClock = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace varnock::cli::blf
