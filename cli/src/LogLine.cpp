#include "LogLine.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnock::cli {
namespace {

constexpr std::uint8_t kNotHex = 0xFF;

constexpr std::array<std::uint8_t, 256> kHexValue = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kNotHex);
    for (std::uint8_t i = 0; i < 10; ++i) table[static_cast<std::size_t>('0' + i)] = i;
    for (std::uint8_t i = 0; i < 6; ++i) {
        table[static_cast<std::size_t>('A' + i)] = static_cast<std::uint8_t>(10 + i);
        table[static_cast<std::size_t>('a' + i)] = static_cast<std::uint8_t>(10 + i);
    }
    return table;
}();

// Blanks separate the fields of every format; a stray carriage return counts as one.
constexpr std::array<bool, 256> kBlank = [] {
    std::array<bool, 256> table{};
    for (const char c : {' ', '\t', '\r', '\v', '\f'}) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

inline std::uint8_t HexOf(char c) noexcept { return kHexValue[static_cast<unsigned char>(c)]; }
inline bool IsHex(char c) noexcept { return HexOf(c) != kNotHex; }
inline bool IsBlank(char c) noexcept { return kBlank[static_cast<unsigned char>(c)]; }

constexpr std::array<bool, 256> kBlankOrHash = [] {
    std::array<bool, 256> table = kBlank;
    table['#'] = true;
    return table;
}();
inline bool IsBlankOrHash(char c) noexcept { return kBlankOrHash[static_cast<unsigned char>(c)]; }
inline bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
inline unsigned DigitOf(char c) noexcept { return static_cast<unsigned>(c - '0'); }
inline bool IsUpper(char c) noexcept { return c >= 'A' && c <= 'Z'; }

inline std::string_view Span(const char* first, const char* last) noexcept {
    return {first, static_cast<std::size_t>(last - first)};
}

bool AllHex(std::string_view text) noexcept {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsHex);
}

bool AllDigits(std::string_view text) noexcept {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// At most 8 hex digits.
std::uint32_t HexNumber(std::string_view digits) noexcept {
    std::uint32_t value = 0;
    for (const char c : digits) value = value << 4 | HexOf(c);
    return value;
}

// At most 9 decimal digits.
std::uint32_t DecNumber(std::string_view digits) noexcept {
    std::uint32_t value = 0;
    for (const char c : digits) value = value * 10 + DigitOf(c);
    return value;
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

// Reads up to 18 decimal digits from `p`; returns how many.
std::size_t ReadDigits(const char*& p, const char* e, std::uint64_t& value) noexcept {
    constexpr std::ptrdiff_t kExact = 18;  // digits that fit a 64-bit integer
    const char* const first = p;
    std::uint64_t v = 0;
    for (const char* const stop = p + std::min(e - p, kExact); p != stop; ++p) {
        const unsigned d = DigitOf(*p);
        if (d > 9) break;
        v = v * 10 + d;
    }
    value = v;
    return static_cast<std::size_t>(p - first);
}

// The end of the run of hex digits from `p`, and in `value` the run's value,
// right for 8 digits or fewer.
const char* ReadHexRun(const char* p, const char* e, std::uint32_t& value) noexcept {
    std::uint32_t v = 0;
    for (; p != e; ++p) {
        const unsigned digit = HexOf(*p);
        if (digit > 15) break;
        v = v << 4 | digit;
    }
    value = v;
    return p;
}

// Multiplying by these is much quicker than dividing by a power of ten, and
// off by a unit or two in the last place at most.
constexpr std::array<double, 19> kTenths = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,
                                            1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13,
                                            1e-14, 1e-15, 1e-16, 1e-17, 1e-18};

// Up to 18 digits fit a signed 64-bit integer, whose conversion is one instruction.
inline double ToDouble(std::uint64_t digits) noexcept {
    return static_cast<double>(static_cast<std::int64_t>(digits));
}

// A number's value from its whole part and the first `used` digits of its
// fraction: the one expression for it, so that every reader gets the same double.
inline double NumberValue(std::uint64_t whole, std::uint64_t fraction, std::size_t used) noexcept {
    return ToDouble(whole) + ToDouble(fraction) * kTenths[used];
}

// Reads digits with an optional fraction from `p`: `1634254884.935126`,
// `5584.458`, `1841`. Returns where the number ends, or nullptr when none
// starts at `p`, its whole part has more than 18 digits or its point has no
// digit after it. `integerDigits` is the count before the point.
const char* ReadNumber(const char* p, const char* e, double& value,
                       std::size_t& integerDigits) noexcept {
    std::uint64_t whole = 0;
    integerDigits = ReadDigits(p, e, whole);
    if (integerDigits == 0 || (p != e && IsDigit(*p))) return nullptr;
    std::uint64_t fraction = 0;
    std::size_t used = 0;
    if (p != e && *p == '.') {
        ++p;
        used = ReadDigits(p, e, fraction);
        while (p != e && IsDigit(*p)) ++p;  // beyond a double's precision
        if (used == 0) return nullptr;
    }
    value = NumberValue(whole, fraction, used);
    return p;
}

// A whole text that is a number as ReadNumber reads it.
bool ParseNumber(std::string_view text, double& value, std::size_t& integerDigits) noexcept {
    const char* const e = text.data() + text.size();
    return ReadNumber(text.data(), e, value, integerDigits) == e;
}

constexpr std::size_t kMaxData = 64;
constexpr std::uint32_t kMax11Bit = 0x7FF;
constexpr std::uint32_t kMax29Bit = 0x1FFFFFFF;
constexpr std::uint32_t kCandumpErrorFlag = 0x20000000;
constexpr std::array<std::uint8_t, 16> kFdLengthOfDlc = {0, 1,  2,  3,  4,  5,  6,  7,
                                                         8, 12, 16, 20, 24, 32, 48, 64};

bool IsFdLength(std::size_t n) noexcept {
    return std::find(kFdLengthOfDlc.begin(), kFdLengthOfDlc.end(), n) != kFdLengthOfDlc.end();
}

constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
static_assert(DaysFromCivil(1970, 1, 1) == 0);
static_assert(DaysFromCivil(2021, 10, 15) == 18915);

// candump -tA: `2021-10-15 12:34:56.123456`, a UTC date and time.
bool ParseDate(std::string_view text, double& seconds) noexcept {
    constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
    if (text.size() < kShape.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] == 'd' ? !IsDigit(text[i]) : text[i] != kShape[i]) return false;
    }
    const auto number = [&](std::size_t at, std::size_t width) {
        return DecNumber(text.substr(at, width));
    };
    const unsigned year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const unsigned hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    constexpr std::array<unsigned, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 ||
        second > 60) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    double fraction = 0;
    if (text.size() > kShape.size()) {
        std::size_t integerDigits = 0;
        const std::string_view rest = text.substr(kShape.size());
        if (rest[0] != '.') return false;
        // "0.123456" read as a number gives the fraction.
        char buffer[24] = "0";
        if (rest.size() > sizeof buffer - 1) return false;
        std::memcpy(buffer + 1, rest.data(), rest.size());
        if (!ParseNumber({buffer, rest.size() + 1}, fraction, integerDigits)) return false;
    }
    const std::int64_t days = DaysFromCivil(year, month, day);
    seconds = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second) + fraction;
    return true;
}

// The text of a reason, written into the recogniser's buffer.
class ReasonText {
public:
    explicit ReasonText(std::array<char, 160>& buffer) noexcept : buffer_(buffer) {}

    ReasonText& operator<<(std::string_view text) noexcept {
        const std::size_t n = std::min(text.size(), buffer_.size() - size_);
        std::memcpy(buffer_.data() + size_, text.data(), n);
        size_ += n;
        return *this;
    }

    ReasonText& Number(std::size_t value) noexcept {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        return *this << Span(digits, result.ptr);
    }

    // `count` and the noun, in the plural unless there is one.
    ReasonText& Count(std::size_t count, std::string_view noun) noexcept {
        Number(count) << " " << noun;
        return count == 1 ? *this : *this << "s";
    }

    // A piece of the line: cut after 16 characters, and every byte that is not
    // printable ASCII shown as '?', so that the reason stays one readable line.
    ReasonText& Quote(std::string_view text) noexcept {
        constexpr std::size_t kShown = 16;
        for (std::size_t i = 0; i < std::min(text.size(), kShown); ++i) {
            const char c = text[i] > ' ' && text[i] < 0x7F ? text[i] : '?';
            *this << std::string_view(&c, 1);
        }
        if (text.size() > kShown) *this << "...";
        return *this;
    }

    std::string_view View() const noexcept { return {buffer_.data(), size_}; }

private:
    std::array<char, 160>& buffer_;
    std::size_t size_ = 0;
};

// A position in the line.
struct Cursor {
    const char* p;
    const char* e;

    bool AtEnd() const noexcept { return p == e; }
    void SkipBlanks() noexcept {
        while (p != e && IsBlank(*p)) ++p;
    }
    // The run of non-blanks from here.
    std::string_view Token() noexcept {
        const char* const first = p;
        while (p != e && !IsBlank(*p)) ++p;
        return Span(first, p);
    }
    // The next token after blanks; empty at the end of the line.
    std::string_view Next() noexcept {
        SkipBlanks();
        return Token();
    }
    bool OnlyBlanksLeft() noexcept {
        SkipBlanks();
        return p == e;
    }
};

constexpr std::string_view kNotAFrame = "not a CAN frame or a known log line";
constexpr std::string_view kCandumpLog = "candump log";
constexpr std::string_view kCandumpScreen = "candump screen";
constexpr std::string_view kCandumpOld = "old candump";
constexpr std::string_view kTrc = "PCAN trace";
constexpr std::string_view kAsc = "Vector ASC";

// TRC 2.x columns when a file declares none: 2.0 has no bus and gives the DLC,
// 2.1 and later a bus, a reserved column and the data length.
constexpr std::string_view kTrc20Columns = "NOTIdlD";
constexpr std::string_view kTrc21Columns = "NOTBIdRLD";

bool IsTrc2EventType(std::string_view type) noexcept {
    return type == "ER" || type == "EC" || type == "ST" || type == "EV";
}

// candump -e writes what an error frame means on the lines after it, indented:
// `\tcontroller-problem{rx-error-warning}`, `\tbus-off`.
bool IsCandumpErrorDetail(std::string_view token) noexcept {
    constexpr std::array<std::string_view, 10> kClasses = {"tx-timeout",
                                                           "lost-arbitration",
                                                           "controller-problem",
                                                           "protocol-violation",
                                                           "transceiver-status",
                                                           "no-acknowledgement-on-tx",
                                                           "bus-off",
                                                           "bus-error",
                                                           "restarted-after-bus-off",
                                                           "error-counter-tx-rx"};
    return std::any_of(kClasses.begin(), kClasses.end(), [&](std::string_view name) {
        return token.starts_with(name) &&
               (token.size() == name.size() || token[name.size()] == '{');
    });
}

Direction DirectionOf(std::string_view text) noexcept {
    if (text == "Rx") return Direction::Rx;
    if (text == "Tx") return Direction::Tx;
    return Direction::None;
}

// Eight bytes of a line at a time, the first in the lowest byte: a few
// operations on one word check digits that a loop would take one by one.
namespace word {

constexpr std::uint64_t kEach = 0x0101010101010101;  // a byte of 1 in every byte
constexpr std::uint64_t kHigh = kEach * 0x80;

[[gnu::always_inline]] inline std::uint64_t Load(const char* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// 0x80 in each byte that is in [lo, hi] (lo > 0), 0 in the others.
[[gnu::always_inline]] inline std::uint64_t InRange(std::uint64_t v, unsigned lo,
                                                    unsigned hi) noexcept {
    const std::uint64_t low7 = v & (kEach * 0x7F);  // sums of low7 stay within their byte
    const std::uint64_t atLeastLo = low7 + kEach * (0x80 - lo);
    const std::uint64_t aboveHi = low7 + kEach * (0x7F - hi);
    return atLeastLo & ~aboveHi & ~v & kHigh;
}

// How many of the bytes, from the first, are decimal digits.
[[gnu::always_inline]] inline unsigned LeadingDigits(std::uint64_t v) noexcept {
    const std::uint64_t notDigit = ~InRange(v, '0', '9') & kHigh;
    return notDigit == 0 ? 8 : static_cast<unsigned>(std::countr_zero(notDigit)) / 8;
}

// The value of the first `count` bytes (1 to 8), all decimal digits.
[[gnu::always_inline]] inline std::uint64_t DigitsValue(std::uint64_t v, unsigned count) noexcept {
    v = (v & (kEach * 0x0F)) << (8 * (8 - count));   // the digits last, zeros before them
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;    // pairs of digits
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;  // fours
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
}

// The 8 bytes as hex digits: false if one is not; else in `value` the four
// bytes they spell, the first pair of digits in the lowest byte.
[[gnu::always_inline]] inline bool HexBytes(std::uint64_t v, std::uint32_t& value) noexcept {
    // For bytes below 0x80 no sum here leaves its byte; a byte at or above
    // 0x80 is refused by its own high bit, whatever its carries do.
    const std::uint64_t noDigit = (v ^ (kEach * '0')) + kEach * 0x76;    // '0'-'9' become 0-9
    const std::uint64_t folded = (v | (kEach * 0x20)) ^ (kEach * 0x60);  // a-f, A-F become 1-6
    const std::uint64_t letter = (folded + kEach * 0x7F) & ~(folded + kEach * 0x79);
    if (((noDigit & ~letter) | v) & kHigh) return false;
    // A letter has the bit 0x40, a digit not.
    const std::uint64_t nibbles = (v & (kEach * 0x0F)) + ((v >> 6) & kEach) * 9;
    std::uint64_t pairs = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FF;
    pairs = (pairs | pairs >> 8) & 0x0000FFFF0000FFFF;
    value = static_cast<std::uint32_t>(pairs | pairs >> 16);
    return true;
}

// Four bytes in order from the value HexBytes gave.
[[gnu::always_inline]] inline void Store(std::uint8_t* at, std::uint32_t bytes) noexcept {
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap32(bytes);
    std::memcpy(at, &bytes, sizeof bytes);
}

// A fixed shape of eight bytes: `d` a decimal digit, any other character itself.
struct Shape {
    std::uint64_t pattern;  // '0' for a digit, else the character
    std::uint64_t addend;   // takes a byte above its limit (9 for a digit, else 0) to 0x80
};

consteval Shape ShapeOf(const char (&text)[9]) {
    Shape shape{0, 0};
    for (int i = 0; i < 8; ++i) {
        const bool digit = text[i] == 'd';
        const auto c = static_cast<unsigned char>(digit ? '0' : text[i]);
        shape.pattern |= std::uint64_t{c} << (8 * i);
        shape.addend |= std::uint64_t{digit ? 0x76u : 0x7Fu} << (8 * i);
    }
    return shape;
}

// 0 when the 8 bytes have the shape. A byte at or above 0x80 after the xor
// may carry into the next, but it is itself flagged, and no byte below the
// lowest flagged one carries: so the result is 0 exactly for the shape.
[[gnu::always_inline]] inline std::uint64_t Misfit(std::uint64_t v, Shape shape) noexcept {
    const std::uint64_t t = v ^ shape.pattern;
    return ((t + shape.addend) | t) & kHigh;
}

// The 16 bytes at `p` read as hex digits: one bit for each that is one (the
// first byte's the lowest), and in `pairs` the 8 bytes the pairs spell, the
// first in the lowest byte (right where both digits of a pair are digits).
[[gnu::always_inline]] inline unsigned HexBlock(const char* p, std::uint64_t& pairs) noexcept {
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Compared as signed bytes: those at or above 0x80 are below '0'.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
    const __m128i folded = _mm_or_si128(x, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(folded, _mm_set1_epi8('f' + 1)));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, letter)));
    const __m128i nibbles = _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x0F)),
                                         _mm_and_si128(letter, _mm_set1_epi8(9)));
    // Each 16-bit lane holds a pair, the first digit in its low byte.
    const __m128i spelt = _mm_and_si128(
        _mm_or_si128(_mm_slli_epi16(nibbles, 4), _mm_srli_epi16(nibbles, 8)), _mm_set1_epi16(0xFF));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&pairs), _mm_packus_epi16(spelt, spelt));
    if constexpr (std::endian::native == std::endian::big) pairs = __builtin_bswap64(pairs);
    return found;
#else
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    const bool low = HexBytes(Load(p), first);
    const bool high = HexBytes(Load(p + 8), second);
    pairs = first | std::uint64_t{second} << 32;
    return (low ? 0xFFu : 0u) | (high ? 0xFF00u : 0u);
#endif
}

// Eight bytes in order from the value HexBlock gave.
[[gnu::always_inline]] inline void Store(std::uint8_t* at, std::uint64_t bytes) noexcept {
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    std::memcpy(at, &bytes, sizeof bytes);
}

}  // namespace word

// The timestamps of candump's log format as candump writes them,
// `1634254884.935126`: 10 digits, a point and 6 digits, checked eight bytes at
// a time at fixed places. Each is 0 when the text at `p` has the shape.
constexpr std::size_t kLogStampSize = 17;

// The 17 bytes of the timestamp alone.
[[gnu::always_inline]] inline std::uint64_t LogStampMisfit(const char* p) noexcept {
    return word::Misfit(word::Load(p), word::ShapeOf("dddddddd")) |
           word::Misfit(word::Load(p + 8), word::ShapeOf("dd.ddddd")) |
           word::Misfit(word::Load(p + 9), word::ShapeOf("d.dddddd"));
}

// The timestamp followed by `) `: 19 bytes.
[[gnu::always_inline]] inline std::uint64_t LogStampAndCloseMisfit(const char* p) noexcept {
    return word::Misfit(word::Load(p), word::ShapeOf("dddddddd")) |
           word::Misfit(word::Load(p + 8), word::ShapeOf("dd.ddddd")) |
           word::Misfit(word::Load(p + 11), word::ShapeOf("dddddd) "));
}

// The value of a timestamp of that shape, as ParseNumber reads it.
inline double LogStampValue(const char* p) noexcept {
    // The value of 8 digits, the first in the lowest byte: pairs, then fours.
    const auto eight = [](std::uint64_t v) {
        v = (v & (word::kEach * 0x0F)) * 10 + ((v >> 8) & (word::kEach * 0x0F));
        return ((v & 0x000000FF000000FF) * (100 + (1000000ull << 32)) +
                ((v >> 16) & 0x000000FF000000FF) * (1 + (10000ull << 32))) >>
               32;
    };
    const std::uint64_t whole = eight(word::Load(p)) * 100 + DigitOf(p[8]) * 10 + DigitOf(p[9]);
    // p[9..16] is `d.dddddd`: the fraction's 6 digits, after two bytes taken as zeros.
    const std::uint64_t fraction = eight(word::Load(p + 9) & ~std::uint64_t{0xFFFF});
    return NumberValue(whole, fraction, 6);
}

// The common timestamp `1634254884.935126` (up to 15 digits, a point and up
// to 7 digits) read eight bytes at a time, as ParseNumber reads it; false,
// with `value` untouched, for any other text.
bool QuickNumber(std::string_view text, double& value) noexcept {
    constexpr std::array<std::uint64_t, 8> kPowers = {1,     10,     100,     1000,
                                                      10000, 100000, 1000000, 10000000};
    if (text.size() < 8) return false;
    const char* p = text.data();
    const char* const e = p + text.size();
    // Eight bytes from `at`, those past the text zero (no digit).
    const auto load = [e](const char* at) {
        const auto left = e - at;
        if (left >= 8) return word::Load(at);
        return left <= 0 ? 0 : word::Load(e - 8) >> (8 * (8 - left));
    };
    std::uint64_t v = load(p);
    unsigned count = word::LeadingDigits(v);
    if (count == 0) return false;
    std::uint64_t whole = word::DigitsValue(v, count);
    p += count;
    if (count == 8) {
        v = load(p);
        count = word::LeadingDigits(v);
        if (count == 8) return false;
        if (count > 0) whole = whole * kPowers[count] + word::DigitsValue(v, count);
        p += count;
    }
    if (p == e || *p != '.') return false;
    v = load(++p);
    const unsigned used = word::LeadingDigits(v);
    if (used == 0 || used == 8 || p + used != e) return false;
    value = NumberValue(whole, word::DigitsValue(v, used), used);
    return true;
}

// The line of candump's log format exactly as candump writes it,
// `(1634254884.935126) can1 0CF00100#FFFFFFFF00FFFFFF`: a 10.6 timestamp, one
// blank, an interface of 1 to 7 printable ASCII characters, one blank, 8
// identifier digits, up to 8 data bytes and an optional ` R` or ` T`; its
// bytes checked eight at a time at places known in advance. Fills `out` as
// the full recogniser would and returns true, or returns false with `out`
// untouched for any other line, which the readers after it take.
bool FastCandumpLog(const char* p, const char* e, LogLine& out) noexcept {
    // `(`, the timestamp, `) `, an interface of at least one byte, a blank,
    // the identifier and `#`.
    constexpr std::ptrdiff_t kShortest = 1 + kLogStampSize + 2 + 1 + 1 + 9;
    if (e - p < kShortest || *p != '(' || LogStampAndCloseMisfit(p + 1) != 0) return false;
    const char* const time = p + 1;
    const char* const iface = time + kLogStampSize + 2;
    // The interface ends at the first byte that is no printable ASCII or is a
    // '#', which must be the blank; '<' would start the old candump form. The
    // lowest byte flagged is right: only a byte at or above 0x80, flagged
    // itself, carries into the next.
    const std::uint64_t v = word::Load(iface);
    const std::uint64_t stop = (v | (v + word::kEach) | ~(v + word::kEach * 0x5F) |
                                ~((v ^ (word::kEach * '#')) + word::kEach * 0x7F)) &
                               word::kHigh;
    if (stop == 0) return false;
    const auto ifaceSize = static_cast<std::size_t>(std::countr_zero(stop)) / 8;
    if (ifaceSize == 0 || iface[ifaceSize] != ' ' || *iface == '<') return false;
    const char* const id = iface + ifaceSize + 1;
    if (e - id < 9 || id[8] != '#') return false;

    // The identifier's 8 hex digits and the data, pairs of hex digits up to
    // the end of the line or the direction.
    const char* const data = id + 9;
    Direction dir = Direction::None;
    if (e - data >= 2 && e[-2] == ' ' && (e[-1] == 'R' || e[-1] == 'T')) {
        dir = e[-1] == 'R' ? Direction::Rx : Direction::Tx;
        e -= 2;
    }
    const auto digits = static_cast<std::size_t>(e - data);
    std::uint32_t spelt = 0;
    std::uint64_t bytes = 0;
    if (digits == 16) {
        // The identifier with `#` and 7 digits after it, then the data.
        std::uint64_t idPairs = 0;
        if ((word::HexBlock(id, idPairs) & 0xFF) != 0xFF || word::HexBlock(data, bytes) != 0xFFFF)
            return false;
        spelt = static_cast<std::uint32_t>(idPairs);
    } else {
        if (digits % 2 != 0 || digits > 16 || !word::HexBytes(word::Load(id), spelt)) return false;
        for (std::size_t i = 0; i < digits / 2; ++i) {
            const unsigned hi = HexOf(data[2 * i]);
            const unsigned lo = HexOf(data[2 * i + 1]);
            if ((hi | lo) > 15) return false;
            bytes |= std::uint64_t{hi << 4 | lo} << (8 * i);
        }
    }
    const std::uint32_t value = __builtin_bswap32(spelt);  // the first pair the highest byte
    if (value > (kMax29Bit | kCandumpErrorFlag)) return false;

    CanFrame& f = out.frame;
    word::Store(f.data.data(), bytes);
    out.kind = LineKind::Frame;
    out.format = LogFormat::CandumpLog;
    f.extended = true;
    f.error = (value & kCandumpErrorFlag) != 0;
    f.id = value & kMax29Bit;
    f.len = static_cast<std::uint8_t>(digits / 2);
    f.time = {time, kLogStampSize};
    f.iface = {iface, ifaceSize};
    f.dir = dir;
    f.timeBase = TimeBase::Absolute;
    return true;
}

// The common line of candump's log format, read in one pass:
// `(1634254884.935126) can1 0CF00100#FFFFFFFF00FFFFFF`, with 8 identifier
// digits, up to 8 data bytes and an optional ` R` or ` T`. Fills `out` as the
// full recogniser would and returns true, or returns false with `out`
// untouched for any other line, frame or not, which the full recogniser reads.
bool QuickCandumpLog(const char* p, const char* e, LogLine& out) noexcept {
    if (e - p < 26 || *p != '(') return false;
    // The direction, if any, first: then the data end the line.
    Direction dir = Direction::None;
    if (e[-2] == ' ' && (e[-1] == 'R' || e[-1] == 'T')) {
        dir = e[-1] == 'R' ? Direction::Rx : Direction::Tx;
        e -= 2;
    }
    // The timestamp: up to 15 digits, a point, up to 7 digits and `) `.
    const char* const time = ++p;
    unsigned count = word::LeadingDigits(word::Load(p));
    if (count == 0) return false;
    p += count;
    if (count == 8) {
        count = word::LeadingDigits(word::Load(p));
        if (count == 8) return false;
        p += count;
    }
    if (*p != '.' || e - p < 17) return false;
    count = word::LeadingDigits(word::Load(++p));
    if (count == 0 || count == 8) return false;
    p += count;
    if (p[0] != ')' || p[1] != ' ') return false;
    const char* const close = p;
    p += 2;

    // The interface: a token up to a blank. A '#' in it is left to the full
    // recogniser, to which a token of hex digits and '#' is an identifier.
    const char* const iface = p;
    while (p != e && !IsBlankOrHash(*p)) ++p;
    if (p == iface || p == e || *p == '#' || *iface == '<') return false;
    const char* const ifaceEnd = p;
    while (++p != e && IsBlank(*p)) {
    }

    // The identifier: 8 hex digits, then '#'; then the data, pairs of hex
    // digits up to the end of the line.
    std::uint32_t spelt = 0;
    if (e - p < 9 || !word::HexBytes(word::Load(p), spelt) || p[8] != '#') return false;
    const std::uint32_t value =
        spelt >> 24 | (spelt >> 8 & 0xFF00) | (spelt & 0xFF00) << 8 | (spelt & 0xFF) << 24;
    if (value > (kMax29Bit | kCandumpErrorFlag)) return false;
    p += 9;
    const auto digits = static_cast<std::size_t>(e - p);
    if (digits % 2 != 0 || digits > 16) return false;
    std::array<std::uint8_t, 8> data{};
    if (digits == 16) {
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        if (!word::HexBytes(word::Load(p), first) || !word::HexBytes(word::Load(p + 8), second))
            return false;
        word::Store(data.data(), first);
        word::Store(data.data() + 4, second);
    } else {
        for (std::size_t i = 0; i < digits / 2; ++i) {
            const unsigned hi = HexOf(p[2 * i]);
            const unsigned lo = HexOf(p[2 * i + 1]);
            if ((hi | lo) > 15) return false;
            data[i] = static_cast<std::uint8_t>(hi << 4 | lo);
        }
    }

    out.kind = LineKind::Frame;
    out.format = LogFormat::CandumpLog;
    CanFrame& f = out.frame;
    f.extended = true;
    f.error = (value & kCandumpErrorFlag) != 0;
    f.id = value & kMax29Bit;
    f.len = static_cast<std::uint8_t>(digits / 2);
    std::memcpy(f.data.data(), data.data(), data.size());
    f.time = Span(time, close);
    f.iface = Span(iface, ifaceEnd);
    f.dir = dir;
    f.timeBase = TimeBase::Absolute;
    return true;
}

}  // namespace

struct LogLineRecogniser::Parser {
    LogLineRecogniser& self;
    const char* const begin;
    const char* const end;
    LogLine& out;
    ReasonText reason;
    bool shortStamp = false;  // candump's -td/-tz timestamp

    void Run() noexcept;

    void Other(LogFormat format) noexcept {
        out.kind = LineKind::Other;
        out.format = format;
        out.reason = reason.View();
    }
    void NotAFrame() noexcept {
        reason << kNotAFrame;
        Other(LogFormat::None);
    }
    void Header(LogFormat format) noexcept {
        out.kind = LineKind::Header;
        out.format = format;
    }
    void Frame(LogFormat format) noexcept {
        out.kind = LineKind::Frame;
        out.format = format;
    }

    // "candump log: identifier ", or "bare identifier " for a line that holds nothing else.
    void Subject(std::string_view name, LogFormat format) noexcept {
        if (format == LogFormat::BareId) {
            reason << "bare identifier ";
        } else {
            reason << name << ": identifier ";
        }
    }
    bool IdDigitsWrong(std::string_view name, std::string_view digits, std::string_view allowed,
                       LogFormat format) noexcept {
        Subject(name, format);
        if (digits.empty()) {
            reason << "missing";
        } else {
            reason.Quote(digits) << " has ";
            reason.Count(digits.size(), "hex digit") << ", not " << allowed;
        }
        Other(format);
        return false;
    }
    bool IdTooLarge(std::string_view name, std::string_view text, std::string_view limit,
                    LogFormat format) noexcept {
        Subject(name, format);
        reason.Quote(text) << " is above " << limit;
        Other(format);
        return false;
    }

    bool CandumpId(std::string_view digits, std::uint32_t value, std::string_view name,
                   LogFormat format) noexcept;
    bool ReadBytes(Cursor& c, std::size_t limit, bool decimal, std::size_t& count,
                   std::string_view name, LogFormat format) noexcept;
    void LengthDisagrees(std::string_view name, std::string_view field, std::string_view length,
                         std::size_t count, LogFormat format) noexcept;

    void Candump(const char* p) noexcept;
    void CandumpBody(Cursor c) noexcept;
    void LogFrame(const char* id, const char* hash, std::uint32_t value) noexcept;
    void LogEnd(const char* p) noexcept;
    void Screen(Cursor c) noexcept;
    void Old(Cursor c) noexcept;
    void ScreenRest(Cursor c, std::string_view name, LogFormat format) noexcept;
    void Words(const char* p) noexcept;
    void Bare(std::string_view token) noexcept;
    void Semicolon(const char* p) noexcept;
    bool TrcId(std::string_view text) noexcept;
    void Trc1(Cursor c) noexcept;
    void Trc2(Cursor c, std::string_view columns) noexcept;
    bool AscKeyword(std::string_view first, Cursor c) noexcept;
    void Asc(Cursor c) noexcept;
    enum class AscIdResult : std::uint8_t { NotAnId, Refused, Taken };
    AscIdResult AscId(std::string_view text) noexcept;
    void AscFrame(std::string_view channel, std::string_view id, Cursor c) noexcept;
    void AscFd(Cursor c) noexcept;
};

namespace {

[[gnu::noinline]] double OtherSeconds(const CanFrame& frame) noexcept {
    const std::string_view time = frame.time;
    double value = 0;
    std::size_t integerDigits = 0;
    switch (frame.timeUnit) {
        case TimeUnit::Seconds:
            if (!QuickNumber(time, value)) ParseNumber(time, value, integerDigits);
            break;
        case TimeUnit::Milliseconds:
            if (ParseNumber(time, value, integerDigits)) value /= 1000;
            break;
        case TimeUnit::Date: ParseDate(time, value); break;
    }
    return value;
}

}  // namespace

double CanFrame::Seconds() const noexcept {
    if (timeUnit == TimeUnit::Seconds && time.size() == kLogStampSize &&
        LogStampMisfit(time.data()) == 0)
        return LogStampValue(time.data());
    return OtherSeconds(*this);
}

void LogLineRecogniser::Reset() noexcept { *this = LogLineRecogniser{}; }

LogLine LogLineRecogniser::Recognise(std::string_view line) noexcept {
    LogLine out;
    out.frame.data = {};
    const char* const e = line.data() + line.size();
    if (FastCandumpLog(line.data(), e, out) || QuickCandumpLog(line.data(), e, out)) return out;
    Parser parser{*this, line.data(), line.data() + line.size(), out, ReasonText(reason_)};
    parser.Run();
    return out;
}

void LogLineRecogniser::Parser::Run() noexcept {
    const char* p = begin;
    while (p != end && IsBlank(*p)) ++p;
    if (p == end) return;  // Empty
    switch (*p) {
        case '(': return Candump(p);
        case '#': out.kind = LineKind::Comment; return;
        case ';': return Semicolon(p);
        case '<': return CandumpBody(Cursor{p, end});
        case '/':
            if (end - p >= 2 && p[1] == '/') {
                Cursor c{p + 2, end};
                if (c.Next() == "version") return Header(LogFormat::VectorAsc);
                out.kind = LineKind::Comment;
                return;
            }
            return NotAFrame();
        default: break;
    }
    if (IsHex(*p) || IsUpper(*p) || (*p >= 'a' && *p <= 'z')) return Words(p);
    NotAFrame();
}

// A line that starts with a letter or a digit.
void LogLineRecogniser::Parser::Words(const char* p) noexcept {
    std::uint32_t value = 0;
    const char* const h = ReadHexRun(p, end, value);
    if (h != end && *h == '#') return LogFrame(p, h, value);  // candump log, no interface

    Cursor c{p, end};
    const std::string_view first = c.Token();
    Cursor second = c;
    second.SkipBlanks();
    const bool alone = second.AtEnd();
    if (IsDigit(*p)) {
        if (alone) return Bare(first);
        if (first.size() >= 2 && first.back() == ')' &&
            AllDigits(first.substr(0, first.size() - 1)))
            return Trc1(Cursor{p, end});
        const std::string_view declared(self.trcColumns_.data(), self.trcColumnCount_);
        if (AllDigits(first)) {
            if (self.trcVersion_ >= 20) {
                if (!declared.empty()) return Trc2(Cursor{p, end}, declared);
                return Trc2(Cursor{p, end}, self.trcVersion_ == 20 ? kTrc20Columns : kTrc21Columns);
            }
            // A TRC 2.x line in a file that did not say so: number, time offset, type.
            Cursor look = second;
            double ms = 0;
            std::size_t digits = 0;
            const std::string_view offset = look.Next();
            const std::string_view type = look.Next();
            if (ParseNumber(offset, ms, digits) && type.size() == 2 && IsUpper(type[0]) &&
                IsUpper(type[1])) {
                look.Next();  // the identifier, where 2.0 has it
                return Trc2(Cursor{p, end}, DirectionOf(look.Next()) != Direction::None
                                                ? kTrc20Columns
                                                : kTrc21Columns);
            }
        } else {
            double seconds = 0;
            std::size_t digits = 0;
            if (ParseNumber(first, seconds, digits)) {
                if (self.trcVersion_ >= 20 && !declared.empty() && declared[0] == 'O')
                    return Trc2(Cursor{p, end}, declared);
                out.frame.time = first;
                return Asc(second);
            }
        }
    } else if (AscKeyword(first, second)) {
        return;
    } else if (IsCandumpErrorDetail(first)) {
        return Header(LogFormat::CandumpScreen);
    } else if (alone) {
        return Bare(first);
    }
    CandumpBody(Cursor{p, end});
}

// A line that starts with '(': candump with a timestamp.
void LogLineRecogniser::Parser::Candump(const char* p) noexcept {
    CanFrame& f = out.frame;
    std::size_t integerDigits = 0;
    double seconds = 0;
    const char* close = ReadNumber(p + 1, end, seconds, integerDigits);
    if (close != nullptr && close != end && *close == ')') {
        shortStamp = integerDigits != 10;
    } else {
        close = static_cast<const char*>(std::memchr(p, ')', static_cast<std::size_t>(end - p)));
        if (close == nullptr) return NotAFrame();
        f.timeUnit = TimeUnit::Date;
        if (!ParseDate(Span(p + 1, close), seconds)) {
            const bool log =
                std::memchr(close, '#', static_cast<std::size_t>(end - close)) != nullptr;
            reason << "candump: timestamp (";
            reason.Quote(Span(p + 1, close)) << ") is neither seconds nor a date";
            return Other(log ? LogFormat::CandumpLog : LogFormat::CandumpScreen);
        }
    }
    f.time = Span(p + 1, close);
    Cursor c{close + 1, end};
    c.SkipBlanks();
    if (c.AtEnd()) return NotAFrame();
    CandumpBody(c);
}

// After the timestamp, if any: [interface] then a log-format frame, the screen
// output's columns or the old `<0x...>` form.
void LogLineRecogniser::Parser::CandumpBody(Cursor c) noexcept {
    for (int field = 0; field < 2; ++field) {
        std::uint32_t value = 0;
        const char* const h = ReadHexRun(c.p, end, value);
        if (h != end && *h == '#') return LogFrame(c.p, h, value);
        if (*c.p == '<') return Old(c);
        if (field == 1) break;
        out.frame.iface = c.Token();
        c.SkipBlanks();
        if (c.AtEnd()) return NotAFrame();
    }
    // candump -x: RX or TX, then the BRS and ESI flags of CAN FD.
    Cursor look = c;
    const std::string_view extra = look.Token();
    if (extra == "RX" || extra == "TX") {
        const std::string_view brs = look.Next();
        const std::string_view esi = look.Next();
        if ((brs != "-" && brs != "B") || (esi != "-" && esi != "E")) return NotAFrame();
        out.frame.dir = extra == "RX" ? Direction::Rx : Direction::Tx;
        look.SkipBlanks();
        if (look.AtEnd()) return NotAFrame();
        c = look;
    }
    Screen(c);
}

// Sets the identifier from candump's 3 hex digits (11-bit) or 8 (29-bit, or an
// error frame's class with 0x20000000). False after reporting why not.
bool LogLineRecogniser::Parser::CandumpId(std::string_view digits, std::uint32_t value,
                                          std::string_view name, LogFormat format) noexcept {
    if (digits.size() != 3 && digits.size() != 8)
        return IdDigitsWrong(name, digits, "3 or 8", format);
    CanFrame& f = out.frame;
    if (digits.size() == 3) {
        if (value > kMax11Bit) return IdTooLarge(name, digits, "11 bits", format);
        f.id = value;
        return true;
    }
    if (value > (kMax29Bit | kCandumpErrorFlag)) return IdTooLarge(name, digits, "29 bits", format);
    f.extended = true;
    f.error = (value & kCandumpErrorFlag) != 0;
    f.id = value & kMax29Bit;
    return true;
}

// candump's log format from the identifier on: `0CF00100#FFFFFFFF00FFFFFF`,
// `18EA00F9#R3`, `0CF00400##1<data>`. The hot path of the program.
void LogLineRecogniser::Parser::LogFrame(const char* id, const char* hash,
                                         std::uint32_t value) noexcept {
    constexpr LogFormat kFormat = LogFormat::CandumpLog;
    if (!CandumpId(Span(id, hash), value, kCandumpLog, kFormat)) return;
    CanFrame& f = out.frame;
    const char* p = hash + 1;
    const char* const e = end;
    if (p != e && *p == '#') {
        if (++p == e || !IsHex(*p)) {
            reason << "candump log: no flags digit after ##";
            return Other(kFormat);
        }
        ++p;
        f.fd = true;
    } else if (p != e && (*p == 'R' || *p == 'r')) {
        ++p;
        f.remote = true;
        if (p != e && IsDigit(*p)) {
            if (DigitOf(*p) > 8) {
                reason << "candump log: remote length " << std::string_view(p, 1) << " is above 8";
                return Other(kFormat);
            }
            f.len = static_cast<std::uint8_t>(DigitOf(*p++));
        }
        if (f.len == 8 && e - p >= 2 && p[0] == '_' && HexOf(p[1]) >= 9 && IsHex(p[1])) p += 2;
        return LogEnd(p);
    }
    std::size_t n = 0;
    for (;;) {
        const std::size_t room = std::min(kMaxData - n, static_cast<std::size_t>(e - p) / 2);
        std::uint8_t* const data = f.data.data() + n;
        std::size_t i = 0;
        for (; i < room; ++i, p += 2) {
            const unsigned hi = HexOf(p[0]);
            const unsigned lo = HexOf(p[1]);
            if ((hi | lo) > 15) break;
            data[i] = static_cast<std::uint8_t>(hi << 4 | lo);
        }
        n += i;
        // Bytes may be separated by dots: 11.22.33
        if (e - p < 3 || p[0] != '.' || !IsHex(p[1]) || !IsHex(p[2]) || n == kMaxData) break;
        ++p;
    }
    if (e - p >= 2 && IsHex(p[0]) && IsHex(p[1])) {
        reason << "candump log: more than 64 data bytes";
        return Other(kFormat);
    }
    if (p != e && IsHex(*p) && (p + 1 == e || IsBlank(p[1]))) {
        reason << "candump log: odd number of data digits";
        return Other(kFormat);
    }
    if (!f.fd && n > 8) {
        reason << "candump log: ";
        reason.Count(n, "data byte") << " in a classic frame, more than 8";
        return Other(kFormat);
    }
    if (f.fd && !IsFdLength(n)) {
        reason << "candump log: ";
        reason.Count(n, "data byte") << " is no CAN FD length";
        return Other(kFormat);
    }
    f.len = static_cast<std::uint8_t>(n);
    // A classic frame's DLC above 8, written after its 8 bytes: `_9` to `_F`.
    if (!f.fd && n == 8 && e - p >= 2 && p[0] == '_' && HexOf(p[1]) >= 9 && IsHex(p[1])) p += 2;
    LogEnd(p);
}

// After a log-format frame: nothing, or the direction ` R` or ` T`.
void LogLineRecogniser::Parser::LogEnd(const char* p) noexcept {
    Cursor c{p, end};
    if (!c.AtEnd() && !IsBlank(*c.p)) {
        reason << "candump log: unexpected text after the frame";
        return Other(LogFormat::CandumpLog);
    }
    if (!c.OnlyBlanksLeft()) {
        const std::string_view dir = c.Token();
        if ((dir != "R" && dir != "T") || !c.OnlyBlanksLeft()) {
            reason << "candump log: unexpected text after the frame";
            return Other(LogFormat::CandumpLog);
        }
        out.frame.dir = dir == "R" ? Direction::Rx : Direction::Tx;
    }
    out.frame.timeBase = out.frame.time.empty() ? TimeBase::None : TimeBase::Absolute;
    Frame(LogFormat::CandumpLog);
}

// candump's screen output from the identifier on: `18FEDF00   [8]  8A A0 ...`.
void LogLineRecogniser::Parser::Screen(Cursor c) noexcept {
    const std::string_view id = c.Token();
    c.SkipBlanks();
    if (!AllHex(id) || c.AtEnd() || *c.p != '[') return NotAFrame();
    if (!CandumpId(id, id.size() <= 8 ? HexNumber(id) : 0, kCandumpScreen,
                   LogFormat::CandumpScreen))
        return;
    ScreenRest(c, kCandumpScreen, LogFormat::CandumpScreen);
}

// The old form `<0x18eeff01> [8] 05 a0 ...`.
void LogLineRecogniser::Parser::Old(Cursor c) noexcept {
    const char* p = c.p + 1;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    const char* h = p;
    while (h != end && IsHex(*h)) ++h;
    if (h == end || *h != '>') return NotAFrame();
    if (!CandumpId(Span(p, h), h - p <= 8 ? HexNumber(Span(p, h)) : 0, kCandumpOld,
                   LogFormat::CandumpOld))
        return;
    c.p = h + 1;
    c.SkipBlanks();
    if (c.AtEnd() || *c.p != '[') {
        reason << "old candump: no length [n] after the identifier";
        return Other(LogFormat::CandumpOld);
    }
    ScreenRest(c, kCandumpOld, LogFormat::CandumpOld);
}

// From the length on: `[8]  8A A0 28 7D 7D FF FF F5`, `[3]  remote request`,
// FD lengths in two digits `[12]`, then candump -a's ASCII column `'....'`.
void LogLineRecogniser::Parser::ScreenRest(Cursor c, std::string_view name,
                                           LogFormat format) noexcept {
    CanFrame& f = out.frame;
    const char* p = c.p + 1;
    const char* const digits = p;
    unsigned length = 0;
    while (p != end && IsDigit(*p) && p - digits < 3) length = length * 10 + DigitOf(*p++);
    const std::size_t width = static_cast<std::size_t>(p - digits);
    if (p == end || *p != ']' || width == 0 || width > 2) {
        Cursor token = c;
        reason << name << ": length ";
        reason.Quote(token.Token()) << " is not [n] or [nn]";
        return Other(format);
    }
    const std::string_view lengthText = Span(c.p, p + 1);
    f.fd = width == 2;
    if (!f.fd && length > 8) {
        reason << name << ": length " << lengthText << " is above 8";
        return Other(format);
    }
    if (f.fd && !IsFdLength(length)) {
        reason << name << ": length " << lengthText << " is no CAN FD length";
        return Other(format);
    }
    c.p = p + 1;
    Cursor look = c;
    if (look.Next() == "remote" && look.Next() == "request") {
        if (f.fd) {  // CAN FD has no remote frames
            reason << name << ": a CAN FD length " << lengthText << " on a remote request";
            return Other(format);
        }
        f.remote = true;
        f.len = static_cast<std::uint8_t>(length);
        c = look;
    } else {
        std::size_t count = 0;
        if (!ReadBytes(c, kMaxData, false, count, name, format)) return;
        if (count != length) return LengthDisagrees(name, "length", lengthText, count, format);
        f.len = static_cast<std::uint8_t>(count);
        c.SkipBlanks();
        if (!c.AtEnd() && *c.p == '\'') {
            // One character per byte between quotes; a blank is a character here.
            if (static_cast<std::size_t>(end - c.p) < count + 2 || c.p[count + 1] != '\'') {
                reason << name << ": ASCII column does not hold one character per byte";
                return Other(format);
            }
            c.p += count + 2;
        }
    }
    look = c;
    if (look.Next() == "ERRORFRAME") c = look;
    if (!c.OnlyBlanksLeft()) {
        reason << name << ": unexpected text after the data";
        return Other(format);
    }
    f.timeBase = f.time.empty() ? TimeBase::None
                 : shortStamp   ? TimeBase::Delta
                                : TimeBase::Absolute;
    Frame(format);
}

// Data bytes as blank-separated tokens, two hex digits each (or decimal 0 to
// 255), read up to the first token that is not all digits, or to `limit`.
// False after reporting a digit token that is no byte, or more than 64 bytes.
bool LogLineRecogniser::Parser::ReadBytes(Cursor& c, std::size_t limit, bool decimal,
                                          std::size_t& count, std::string_view name,
                                          LogFormat format) noexcept {
    std::size_t n = 0;
    for (;;) {
        Cursor look = c;
        look.SkipBlanks();
        const char* const first = look.p;
        const char* last = first;
        if (decimal) {
            while (last != end && IsDigit(*last)) ++last;
        } else {
            while (last != end && IsHex(*last)) ++last;
        }
        if (last == first || (last != end && !IsBlank(*last))) break;
        const std::string_view token = Span(first, last);
        if (n == limit) {
            if (limit < kMaxData) break;
            reason << name << ": more than 64 data bytes";
            Other(format);
            return false;
        }
        std::uint32_t value = 0;
        if (decimal) {
            if (token.size() > 3 || (value = DecNumber(token)) > 255) {
                reason << name << ": data byte ";
                reason.Quote(token) << " is not a byte (0 to 255)";
                Other(format);
                return false;
            }
        } else {
            if (token.size() != 2) {
                reason << name << ": data byte ";
                reason.Quote(token) << " is not two hex digits";
                Other(format);
                return false;
            }
            value = HexNumber(token);
        }
        out.frame.data[n++] = static_cast<std::uint8_t>(value);
        c.p = last;
    }
    count = n;
    return true;
}

// `field` names the length field, `length` is its text as written.
void LogLineRecogniser::Parser::LengthDisagrees(std::string_view name, std::string_view field,
                                                std::string_view length, std::size_t count,
                                                LogFormat format) noexcept {
    reason << name << ": " << field << " ";
    reason.Quote(length) << " disagrees with ";
    reason.Count(count, "data byte");
    Other(format);
}

// A 29-bit identifier alone on the line: 8 hex digits, with or without 0x.
void LogLineRecogniser::Parser::Bare(std::string_view token) noexcept {
    std::string_view digits = token;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    if (!AllHex(digits)) return NotAFrame();
    constexpr std::string_view kName = "bare";
    if (digits.size() != 8) {
        IdDigitsWrong(kName, digits, "8", LogFormat::BareId);
        return;
    }
    const std::uint32_t value = HexNumber(digits);
    if (value > kMax29Bit) {
        IdTooLarge(kName, digits, "29 bits", LogFormat::BareId);
        return;
    }
    CanFrame& f = out.frame;
    f.id = value;
    f.extended = true;
    f.hasData = false;
    Frame(LogFormat::BareId);
}

// `;` comments, and the TRC header lines that declare facts: `;$FILEVERSION=2.1`,
// `;$COLUMNS=N,O,T,B,I,d,R,L,D`, `;$STARTTIME=...`.
void LogLineRecogniser::Parser::Semicolon(const char* p) noexcept {
    const std::string_view rest = Span(p, end);
    const auto value = [&](std::string_view key) {
        std::string_view v = rest.substr(key.size());
        while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
        return v;
    };
    constexpr std::string_view kVersion = ";$FILEVERSION=";
    constexpr std::string_view kColumns = ";$COLUMNS=";
    if (rest.starts_with(kVersion)) {
        const std::string_view v = value(kVersion);
        if (v.size() != 3 || !IsDigit(v[0]) || v[1] != '.' || !IsDigit(v[2])) {
            reason << "PCAN trace: file version ";
            reason.Quote(v) << " is not n.n";
            return Other(LogFormat::PcanTrc);
        }
        self.trcVersion_ = static_cast<std::uint8_t>(DigitOf(v[0]) * 10 + DigitOf(v[2]));
        self.trcColumnCount_ = 0;  // a new trace declares its own columns
        return Header(LogFormat::PcanTrc);
    }
    if (rest.starts_with(kColumns)) {
        const std::string_view v = value(kColumns);
        std::array<char, 16> columns{};
        std::size_t n = 0;
        bool ok = !v.empty();
        for (std::size_t i = 0; ok && i < v.size(); i += 2) {
            const char letter = v[i];
            ok = n < columns.size() && (IsUpper(letter) || (letter >= 'a' && letter <= 'z')) &&
                 (i + 1 == v.size() || v[i + 1] == ',') && (n == 0 || columns[n - 1] != 'D');
            if (ok) columns[n++] = letter;
            if (i + 2 == v.size()) ok = false;  // a trailing comma
        }
        if (!ok) {
            reason << "PCAN trace: columns ";
            reason.Quote(v) << " are not letters separated by commas, the data D last";
            return Other(LogFormat::PcanTrc);
        }
        self.trcColumns_ = columns;
        self.trcColumnCount_ = static_cast<std::uint8_t>(n);
        return Header(LogFormat::PcanTrc);
    }
    if (rest.starts_with(";$STARTTIME=")) return Header(LogFormat::PcanTrc);
    out.kind = LineKind::Comment;
}

// A TRC identifier: up to 4 hex digits for 11 bits, 8 for 29 bits.
bool LogLineRecogniser::Parser::TrcId(std::string_view text) noexcept {
    constexpr LogFormat kFormat = LogFormat::PcanTrc;
    if (!text.empty() && !AllHex(text)) {
        reason << "PCAN trace: identifier ";
        reason.Quote(text) << " is not hexadecimal";
        Other(kFormat);
        return false;
    }
    if (text.empty() || (text.size() > 4 && text.size() != 8))
        return IdDigitsWrong(kTrc, text, "4 or fewer or 8", kFormat);
    const std::uint32_t value = HexNumber(text);
    CanFrame& f = out.frame;
    f.extended = text.size() == 8;
    if (value > (f.extended ? kMax29Bit : kMax11Bit))
        return IdTooLarge(kTrc, text, f.extended ? "29 bits" : "11 bits", kFormat);
    f.id = value;
    return true;
}

// TRC 1.0 to 1.3: `     1)      1841.0 [bus] [Rx|Tx]  18EEFF00 [-] 8  FF 02 A1 ...`,
// `RTR` for a remote frame.
void LogLineRecogniser::Parser::Trc1(Cursor c) noexcept {
    constexpr LogFormat kFormat = LogFormat::PcanTrc;
    CanFrame& f = out.frame;
    c.Next();  // the message number
    const std::string_view offset = c.Next();
    double ms = 0;
    std::size_t integerDigits = 0;
    if (!ParseNumber(offset, ms, integerDigits)) {
        reason << "PCAN trace: time offset ";
        reason.Quote(offset) << " is not a number";
        return Other(kFormat);
    }
    f.time = offset;
    f.timeUnit = TimeUnit::Milliseconds;
    f.timeBase = TimeBase::Absolute;
    const auto isType = [](std::string_view t) {
        return t == "Rx" || t == "Tx" || t == "Warng" || t == "Error";
    };
    std::string_view t = c.Next();
    Cursor look = c;
    if (AllDigits(t) && isType(look.Next())) {
        f.iface = t;  // 1.2 and 1.3 name the bus
        t = c.Next();
    }
    if (t == "Warng" || t == "Error") return Header(kFormat);
    if (isType(t)) {
        f.dir = DirectionOf(t);
        t = c.Next();
    }
    if (!TrcId(t)) return;
    t = c.Next();
    if (t == "-") t = c.Next();  // 1.3's reserved column
    if (t.size() != 1 || !IsDigit(t[0]) || DigitOf(t[0]) > 8) {
        reason << "PCAN trace: length ";
        reason.Quote(t) << " is not 0 to 8";
        return Other(kFormat);
    }
    const unsigned length = DigitOf(t[0]);
    look = c;
    if (look.Next() == "RTR") {
        f.remote = true;
        f.len = static_cast<std::uint8_t>(length);
        c = look;
    } else {
        std::size_t count = 0;
        if (!ReadBytes(c, kMaxData, false, count, kTrc, kFormat)) return;
        if (count != length) return LengthDisagrees(kTrc, "length", t, count, kFormat);
        f.len = static_cast<std::uint8_t>(count);
    }
    if (!c.OnlyBlanksLeft()) {
        reason << "PCAN trace: unexpected text after the data";
        return Other(kFormat);
    }
    Frame(kFormat);
}

// TRC 2.x: the columns as the file declares them, e.g. N,O,T,B,I,d,R,L,D:
// `    253      5584.458 DT 1 18EEFF00 Rx - 8  FF 02 A1 01 00 00 00 10`.
void LogLineRecogniser::Parser::Trc2(Cursor c, std::string_view columns) noexcept {
    constexpr LogFormat kFormat = LogFormat::PcanTrc;
    if (columns.find('I') == std::string_view::npos) {
        reason << "PCAN trace: the columns declared name no identifier I";
        return Other(kFormat);
    }
    std::array<std::string_view, 16> tokens{};
    for (std::size_t i = 0; i < columns.size() && columns[i] != 'D'; ++i) {
        tokens[i] = c.Next();
        if (columns[i] == 'T' && IsTrc2EventType(tokens[i])) return Header(kFormat);
        if (tokens[i].empty()) {
            reason << "PCAN trace: column " << columns.substr(i, 1) << " missing";
            return Other(kFormat);
        }
    }
    CanFrame& f = out.frame;
    std::string_view lengthText;  // empty when no column gives the length
    bool lengthIsDlc = false;
    unsigned length = 0;
    for (std::size_t i = 0; i < columns.size() && columns[i] != 'D'; ++i) {
        const std::string_view t = tokens[i];
        switch (columns[i]) {
            case 'N':
                if (!AllDigits(t)) {
                    reason << "PCAN trace: message number ";
                    reason.Quote(t) << " is not a number";
                    return Other(kFormat);
                }
                break;
            case 'O': {
                double ms = 0;
                std::size_t integerDigits = 0;
                if (!ParseNumber(t, ms, integerDigits)) {
                    reason << "PCAN trace: time offset ";
                    reason.Quote(t) << " is not a number";
                    return Other(kFormat);
                }
                f.time = t;
                f.timeUnit = TimeUnit::Milliseconds;
                f.timeBase = TimeBase::Absolute;
                break;
            }
            case 'T':
                if (t == "FD" || t == "FB" || t == "FE" || t == "BI") {
                    f.fd = true;
                } else if (t == "RR") {
                    f.remote = true;
                } else if (t != "DT") {
                    reason << "PCAN trace: unknown message type ";
                    reason.Quote(t);
                    return Other(kFormat);
                }
                break;
            case 'B': f.iface = t; break;
            case 'I':
                if (!TrcId(t)) return;
                break;
            case 'd':
                f.dir = DirectionOf(t);
                if (f.dir == Direction::None) {
                    reason << "PCAN trace: direction ";
                    reason.Quote(t) << " is not Rx or Tx";
                    return Other(kFormat);
                }
                break;
            case 'L':
            case 'l': {
                const bool dlc = columns[i] == 'l';
                if (!AllDigits(t) || t.size() > 2 || DecNumber(t) > (dlc ? 15u : kMaxData)) {
                    reason << "PCAN trace: " << (dlc ? "DLC " : "length ");
                    reason.Quote(t) << " is not 0 to " << (dlc ? "15" : "64");
                    return Other(kFormat);
                }
                lengthText = t;
                lengthIsDlc = dlc;
                length = dlc ? kFdLengthOfDlc[DecNumber(t)] : DecNumber(t);
                break;
            }
            default: break;  // R, reserved, and columns this reader does not use
        }
    }
    if (f.remote) {
        f.len = static_cast<std::uint8_t>(length);
    } else {
        std::size_t count = 0;
        if (!ReadBytes(c, kMaxData, false, count, kTrc, kFormat)) return;
        if (!lengthText.empty() && count != length)
            return LengthDisagrees(kTrc, lengthIsDlc ? "DLC" : "length", lengthText, count,
                                   kFormat);
        f.len = static_cast<std::uint8_t>(count);
    }
    if (!c.OnlyBlanksLeft()) {
        reason << "PCAN trace: unexpected text after the data";
        return Other(kFormat);
    }
    if (!f.fd && f.len > 8) {
        reason << "PCAN trace: length ";
        reason.Number(f.len) << " is above 8 in a classic frame";
        return Other(kFormat);
    }
    if (f.fd && !IsFdLength(f.len)) {
        reason << "PCAN trace: length ";
        reason.Number(f.len) << " is no CAN FD length";
        return Other(kFormat);
    }
    Frame(kFormat);
}

// The ASC header lines that start with a word; `base` and `timestamps` set facts.
bool LogLineRecogniser::Parser::AscKeyword(std::string_view first, Cursor c) noexcept {
    constexpr LogFormat kFormat = LogFormat::VectorAsc;
    Cursor look = c;
    const std::string_view second = look.Next();
    if ((first == "date" && !second.empty()) || (first == "internal" && second == "events") ||
        (first == "no" && second == "internal") ||
        ((first == "Begin" || first == "End") && EqualsNoCase(second, "Triggerblock"))) {
        Header(kFormat);
        return true;
    }
    if (first != "base") return false;
    bool hex = true;
    if (second == "dec") {
        hex = false;
    } else if (second != "hex") {
        reason << "Vector ASC: base ";
        reason.Quote(second) << " is neither hex nor dec";
        Other(kFormat);
        return true;
    }
    bool relative = self.ascRelative_;
    const std::string_view timestamps = look.Next();
    if (timestamps == "timestamps") {
        const std::string_view kind = look.Next();
        if (kind != "absolute" && kind != "relative") {
            reason << "Vector ASC: timestamps ";
            reason.Quote(kind) << " are neither absolute nor relative";
            Other(kFormat);
            return true;
        }
        relative = kind == "relative";
    } else if (!timestamps.empty()) {
        reason << "Vector ASC: unexpected text after base " << second;
        Other(kFormat);
        return true;
    }
    self.ascHex_ = hex;
    self.ascRelative_ = relative;
    Header(kFormat);
    return true;
}

// A line that starts with an ASC time: `   0.000622 1  CF00300x  Rx   d 8 DF 00 ...`,
// a CAN FD event, or an event that is no frame.
void LogLineRecogniser::Parser::Asc(Cursor c) noexcept {
    const std::string_view second = c.Next();
    if (second == "CANFD") return AscFd(c);
    if (AllDigits(second)) {
        Cursor look = c;
        const std::string_view third = look.Next();
        if (third == "ErrorFrame" || third == "Statistic:" || third.starts_with("Status:"))
            return Header(LogFormat::VectorAsc);
        return AscFrame(second, third, look);
    }
    if (second == "Start" || second == "Statistic:" || second == "CAN" || second == "SV:" ||
        second == "Log" || second == "Trigger") {
        return Header(LogFormat::VectorAsc);
    }
    NotAFrame();
}

// An ASC identifier: hex digits (decimal after `base dec`), `x` marking a
// 29-bit one.
LogLineRecogniser::Parser::AscIdResult LogLineRecogniser::Parser::AscId(
    std::string_view text) noexcept {
    constexpr LogFormat kFormat = LogFormat::VectorAsc;
    const bool extended = !text.empty() && (text.back() == 'x' || text.back() == 'X');
    const std::string_view digits = extended ? text.substr(0, text.size() - 1) : text;
    if (self.ascHex_ ? !AllHex(digits) : !AllDigits(digits)) return AscIdResult::NotAnId;
    std::uint32_t value = 0;
    if (self.ascHex_) {
        if (digits.size() > 8) {
            IdDigitsWrong(kAsc, digits, "1 to 8", kFormat);
            return AscIdResult::Refused;
        }
        value = HexNumber(digits);
    } else {
        if (digits.size() > 9) {
            reason << "Vector ASC: identifier ";
            reason.Quote(digits) << " has ";
            reason.Count(digits.size(), "decimal digit") << ", more than 9";
            Other(kFormat);
            return AscIdResult::Refused;
        }
        value = DecNumber(digits);
    }
    if (value > (extended ? kMax29Bit : kMax11Bit)) {
        IdTooLarge(kAsc, text, extended ? "29 bits" : "11 bits (no x marks it extended)", kFormat);
        return AscIdResult::Refused;
    }
    CanFrame& f = out.frame;
    f.id = value;
    f.extended = extended;
    return AscIdResult::Taken;
}

void LogLineRecogniser::Parser::AscFrame(std::string_view channel, std::string_view id,
                                         Cursor c) noexcept {
    constexpr LogFormat kFormat = LogFormat::VectorAsc;
    switch (AscId(id)) {
        case AscIdResult::NotAnId: return NotAFrame();
        case AscIdResult::Refused: return;
        case AscIdResult::Taken: break;
    }
    CanFrame& f = out.frame;
    const std::string_view dir = c.Next();
    if (dir == "TxRq") return Header(kFormat);  // a request to send, not yet on the bus
    f.dir = DirectionOf(dir);
    if (f.dir == Direction::None) {
        reason << "Vector ASC: direction ";
        reason.Quote(dir) << " is not Rx or Tx";
        return Other(kFormat);
    }
    const std::string_view kind = c.Next();
    if (kind == "d") {
        const std::string_view dlc = c.Next();
        if (dlc.size() != 1 || !IsDigit(dlc[0]) || DigitOf(dlc[0]) > 8) {
            reason << "Vector ASC: DLC ";
            reason.Quote(dlc) << " is not 0 to 8";
            return Other(kFormat);
        }
        std::size_t count = 0;
        if (!ReadBytes(c, kMaxData, !self.ascHex_, count, kAsc, kFormat)) return;
        if (count != DigitOf(dlc[0])) return LengthDisagrees(kAsc, "DLC", dlc, count, kFormat);
        f.len = static_cast<std::uint8_t>(count);
    } else if (kind == "r") {
        f.remote = true;
        Cursor look = c;
        const std::string_view dlc = look.Next();
        if (dlc.size() == 1 && IsDigit(dlc[0]) && DigitOf(dlc[0]) <= 8)
            f.len = static_cast<std::uint8_t>(DigitOf(dlc[0]));
    } else {
        reason << "Vector ASC: ";
        reason.Quote(kind) << " is neither d (data) nor r (remote)";
        return Other(kFormat);
    }
    // What follows the data (`Length = ...`, `BitCount = ...`) is not needed.
    f.iface = channel;
    f.timeBase = self.ascRelative_ ? TimeBase::Delta : TimeBase::Absolute;
    Frame(kFormat);
}

// `<time> CANFD <channel> <dir> <id> [name] <BRS> <ESI> <DLC> <length> <data>
// <duration> <bits> <flags> ...`
void LogLineRecogniser::Parser::AscFd(Cursor c) noexcept {
    constexpr LogFormat kFormat = LogFormat::VectorAsc;
    CanFrame& f = out.frame;
    const std::string_view channel = c.Next();
    const std::string_view dir = c.Next();
    const std::string_view id = c.Next();
    if (dir == "ErrorFrame" || id == "ErrorFrame") return Header(kFormat);
    if (!AllDigits(channel)) return NotAFrame();
    switch (AscId(id)) {
        case AscIdResult::NotAnId: return NotAFrame();
        case AscIdResult::Refused: return;
        case AscIdResult::Taken: break;
    }
    f.dir = DirectionOf(dir);
    if (f.dir == Direction::None) {
        reason << "Vector ASC: direction ";
        reason.Quote(dir) << " is not Rx or Tx";
        return Other(kFormat);
    }
    const auto isFlag = [](std::string_view t) { return t == "0" || t == "1"; };
    std::string_view brs = c.Next();
    if (!isFlag(brs)) brs = c.Next();  // after the symbolic name
    const std::string_view esi = c.Next();
    const std::string_view dlc = c.Next();
    const std::string_view lengthText = c.Next();
    if (!isFlag(brs) || !isFlag(esi) || dlc.size() != 1 || !IsHex(dlc[0]) ||
        !AllDigits(lengthText) || lengthText.size() > 2) {
        reason << "Vector ASC: CAN FD event without BRS, ESI, DLC and data length";
        return Other(kFormat);
    }
    const unsigned length = DecNumber(lengthText);
    if (length != kFdLengthOfDlc[HexOf(dlc[0])]) {
        reason << "Vector ASC: CAN FD DLC " << dlc << " disagrees with data length ";
        reason.Number(length);
        return Other(kFormat);
    }
    std::size_t count = 0;
    if (!ReadBytes(c, length, !self.ascHex_, count, kAsc, kFormat)) return;
    if (count != length)
        return LengthDisagrees(kAsc, "CAN FD data length", lengthText, count, kFormat);
    f.len = static_cast<std::uint8_t>(count);
    // The flags, after the duration and the bit count, tell a CAN FD frame
    // (EDL, 0x1000) from a classic one logged as a CAN FD event.
    c.Next();
    c.Next();
    const std::string_view flags = c.Next();
    f.fd = !(AllHex(flags) && flags.size() <= 8 && (HexNumber(flags) & 0x1000) == 0 && length <= 8);
    f.iface = channel;
    f.timeBase = self.ascRelative_ ? TimeBase::Delta : TimeBase::Absolute;
    Frame(kFormat);
}

}  // namespace varnock::cli
