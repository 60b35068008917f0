#include "varnock/TextConversion.h"

#include <array>
#include <charconv>
#include <limits>

namespace varnock {
namespace {

constexpr bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

constexpr int HexDigitValue(char16_t c) noexcept {
    if (IsDigit(c)) return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Any magnitude from 10^10 up: beyond every width the calculator converts to.
constexpr std::int64_t kTooLarge = 10'000'000'000;
// Exponents saturate here; a text long enough to bring one back into range
// would not fit in memory.
constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;

// The value of a text in the decimal number form, rounded half to even, with
// magnitudes of 10^10 and more reported as +-kTooLarge; nothing when the text
// is not in that form.
//
// The number is read as its significant digits d1 d2 ... dk (leading and
// trailing zeros dropped) and the count q of them that stand before the point:
// the value is 0.d1d2...dk * 10^q. Only the first eleven digits and whether
// any follow are needed to round a value below 10^10 exactly.
std::optional<std::int64_t> RoundedDecimal(std::u16string_view text) noexcept {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && text[i] == u' ') ++i;

    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    constexpr std::int64_t kKept = 12;
    std::array<int, kKept> significant{};  // digits from the first non-zero one
    std::int64_t digitCount = 0;
    std::int64_t digitsBeforePoint = -1;
    std::int64_t firstNonZero = -1;
    std::int64_t lastNonZero = -1;
    for (; i < n; ++i) {
        const char16_t c = text[i];
        if (IsDigit(c)) {
            if (c != u'0') {
                if (firstNonZero < 0) firstNonZero = digitCount;
                lastNonZero = digitCount;
            }
            if (firstNonZero >= 0 && digitCount - firstNonZero < kKept) {
                significant[static_cast<std::size_t>(digitCount - firstNonZero)] = c - u'0';
            }
            ++digitCount;
        } else if (c == u'.' && digitsBeforePoint < 0) {
            digitsBeforePoint = digitCount;
        } else {
            break;
        }
    }
    if (digitCount == 0) return std::nullopt;
    if (digitsBeforePoint < 0) digitsBeforePoint = digitCount;

    std::int64_t exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            negativeExponent = text[i] == u'-';
            ++i;
        }
        if (i >= n || !IsDigit(text[i])) return std::nullopt;
        for (; i < n && IsDigit(text[i]); ++i) {
            if (exponent < kExponentCap) exponent = exponent * 10 + (text[i] - u'0');
        }
        if (negativeExponent) exponent = -exponent;
    }

    while (i < n && text[i] == u' ') ++i;
    if (i != n) return std::nullopt;

    if (firstNonZero < 0) return 0;  // zero, whatever its sign and exponent

    const std::int64_t k = lastNonZero - firstNonZero + 1;
    const std::int64_t q = digitsBeforePoint - firstNonZero + exponent;
    if (q > 10) return negative ? -kTooLarge : kTooLarge;

    auto digit = [&](std::int64_t position) {  // d1 is position 1; zeros after dk
        return position >= 1 && position <= k ? significant[static_cast<std::size_t>(position - 1)]
                                              : 0;
    };
    std::int64_t whole = 0;
    for (std::int64_t p = 1; p <= q; ++p) whole = whole * 10 + digit(p);

    if (q >= 0) {
        const int next = digit(q + 1);
        const bool moreFollow = q + 1 < k;
        if (next > 5 || (next == 5 && (moreFollow || whole % 2 == 1))) ++whole;
    }
    return negative ? -whole : whole;
}

template <typename Int>
std::optional<Int> TextToInt(std::u16string_view text) noexcept {
    const auto value = RoundedDecimal(text);
    if (!value || *value < std::numeric_limits<Int>::min() ||
        *value > std::numeric_limits<Int>::max()) {
        return std::nullopt;
    }
    return static_cast<Int>(*value);
}

}  // namespace

std::optional<std::int32_t> TextToInt32(std::u16string_view text) noexcept {
    return TextToInt<std::int32_t>(text);
}

std::optional<std::int16_t> TextToInt16(std::u16string_view text) noexcept {
    return TextToInt<std::int16_t>(text);
}

std::optional<std::int32_t> HexTextToInt32(std::u16string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;  // at most 0x7FFFFFFF before each step, so never wraps
    for (const char16_t c : text) {
        const int d = HexDigitValue(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(d);
        if (value > 0x7FFFFFFFu) return std::nullopt;  // no digit can bring it back
    }
    return static_cast<std::int32_t>(value);
}

std::string Int32ToDecText(std::int32_t n) {
    std::array<char, 12> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n).ptr;
    return std::string(buffer.data(), end);
}

std::string Int32ToHexText(std::int32_t n) {
    std::array<char, 8> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                   static_cast<std::uint32_t>(n), 16)
                         .ptr;
    std::string text(buffer.data(), end);
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

void ErrorNoDigit(CalculatorState& state, std::u16string_view text) noexcept {
    const auto value = TextToInt32(text);
    state.ErrorFlag = !value;
    state.LastNumber = value.value_or(0);
}

void ErrorNoHex(CalculatorState& state, std::u16string_view text) noexcept {
    state.ErrorFlag = !HexTextToInt32(text);
}

std::string HexToDec(std::u16string_view text) {
    return Int32ToDecText(HexTextToInt32(text).value_or(0));
}

}  // namespace varnock
