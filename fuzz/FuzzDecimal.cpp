// libFuzzer target for the decimal text checks: TextToInt32, TextToInt16,
// ErrorNoDigit and Int32ToDecText.
//
// Input: the first byte picks how the rest becomes UTF-16 text. Even: every
// byte is one code unit (cheap ASCII). Odd: every pair of bytes is one code
// unit, low byte first (a last odd byte is dropped).
//
// Every text is checked against a reference written here without the core's
// method: the number form by a separate scanner, the value by exact integer
// arithmetic on all the significant digits (up to 36 of them), and, for ASCII
// texts, against strtold within half a unit. A broken property prints what
// broke and aborts, which libFuzzer reports as a crash with the input saved.

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "varnock/CalculatorState.h"
#include "varnock/TextConversion.h"

namespace {

using fuzz::Decode;
using fuzz::Fail;
using fuzz::Show;
using fuzz::Widen;
using varnock::CalculatorState;

using U128 = unsigned __int128;

// The text split up by the number form, or nothing when it is not in it.
struct NumberParts {
    bool Negative = false;
    std::string Digits;             // every digit of the mantissa, in order
    std::size_t IntegerDigits = 0;  // how many of them stand before the point
    std::int64_t Exponent = 0;      // held to +-kExponentLimit
    std::string Ascii;              // sign, mantissa and exponent, without the blanks
};

// Past this an exponent gives 0 or a value beyond any width, for every text
// shorter than it.
constexpr std::int64_t kExponentLimit = 1'000'000'000;

std::optional<NumberParts> ScanNumber(std::u16string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == u' ') ++begin;
    while (end > begin && text[end - 1] == u' ') --end;
    const std::u16string_view body = text.substr(begin, end - begin);

    NumberParts parts;
    for (const char16_t c : body) {
        if (c > 0x7F) return std::nullopt;
        parts.Ascii.push_back(static_cast<char>(c));
    }
    std::size_t i = 0;
    const std::string& s = parts.Ascii;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) parts.Negative = s[i++] == '-';

    bool sawPoint = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            parts.Digits.push_back(s[i]);
            if (!sawPoint) ++parts.IntegerDigits;
        } else if (s[i] == '.') {
            if (sawPoint) return std::nullopt;
            sawPoint = true;
        } else {
            break;
        }
    }
    if (parts.Digits.empty()) return std::nullopt;
    if (i == s.size()) return parts;

    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        parts.Exponent = std::min(parts.Exponent * 10 + (s[i] - '0'), kExponentLimit);
    }
    if (negativeExponent) parts.Exponent = -parts.Exponent;
    return parts;
}

// The value of the number rounded to an integer, a half to the even
// neighbour, computed as M * 10^scale with M the significant digits as one
// integer. Magnitudes of 10^11 and more come out as 10^11. Nothing when M has
// more digits than 128 bits hold with room to spare.
struct Rounded {
    U128 Magnitude = 0;
    bool Negative = false;
    bool WasTie = false;
};

constexpr U128 kCap = U128{100'000'000'000};  // 10^11

std::optional<Rounded> RoundExactly(const NumberParts& parts) {
    std::string m = parts.Digits;
    std::int64_t scale = parts.Exponent - static_cast<std::int64_t>(m.size() - parts.IntegerDigits);
    const std::size_t firstNonZero = m.find_first_not_of('0');
    m.erase(0, firstNonZero == std::string::npos ? m.size() : firstNonZero);
    while (!m.empty() && m.back() == '0') {
        m.pop_back();
        ++scale;
    }
    Rounded r;
    r.Negative = parts.Negative;
    if (m.empty()) return r;  // zero
    if (m.size() > 36) return std::nullopt;

    U128 mantissa = 0;
    for (const char c : m) mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');

    if (scale >= 0) {
        // M has m.size() digits, so M * 10^scale has m.size() + scale of them.
        if (static_cast<std::int64_t>(m.size()) + scale > 11) {
            r.Magnitude = kCap;
        } else {
            r.Magnitude = mantissa;
            for (std::int64_t k = 0; k < scale; ++k) r.Magnitude *= 10;
            if (r.Magnitude > kCap) r.Magnitude = kCap;
        }
        return r;
    }
    if (-scale > 38) return r;  // below 10^36 / 10^39: rounds to zero, never a half
    U128 divisor = 1;
    for (std::int64_t k = 0; k < -scale; ++k) divisor *= 10;
    const U128 quotient = mantissa / divisor;
    const U128 twiceRest = (mantissa % divisor) * 2;  // < 2 * 10^38 < 2^128
    r.Magnitude = quotient;
    if (twiceRest > divisor || (twiceRest == divisor && quotient % 2 == 1)) ++r.Magnitude;
    r.WasTie = twiceRest == divisor;
    if (r.Magnitude > kCap) r.Magnitude = kCap;
    return r;
}

template <typename Int>
std::optional<std::int64_t> Fit(const Rounded& r) {
    const auto magnitude = static_cast<std::int64_t>(r.Magnitude);  // at most 10^11
    const std::int64_t value = r.Negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) {
        return std::nullopt;
    }
    return value;
}

bool IsNumberCharacter(char16_t c) {
    return c == u' ' || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E' ||
           (c >= u'0' && c <= u'9');
}

void CheckText(std::u16string_view text) {
    const std::optional<std::int32_t> got32 = varnock::TextToInt32(text);
    const std::optional<std::int16_t> got16 = varnock::TextToInt16(text);
    const std::optional<std::int64_t> got32Wide =
        got32 ? std::optional<std::int64_t>(*got32) : std::nullopt;
    const std::optional<std::int64_t> got16Wide =
        got16 ? std::optional<std::int64_t>(*got16) : std::nullopt;

    // The two widths agree wherever both can hold the value.
    if (got16 && got32 != std::optional<std::int32_t>(*got16)) {
        Fail(text, "TextToInt16 gives %d but TextToInt32 gives %s", *got16,
             Show(got32Wide).c_str());
    }
    if (got32 && *got32 >= -32768 && *got32 <= 32767 && !got16) {
        Fail(text, "TextToInt32 gives %d, inside 16 bits, but TextToInt16 rejects", *got32);
    }

    // Nothing outside the number form's characters passes.
    if (got32 || got16) {
        for (const char16_t c : text) {
            if (!IsNumberCharacter(c)) {
                Fail(text, "accepted as %s although it holds U+%04X",
                     Show(got32 ? got32Wide : got16Wide).c_str(), static_cast<unsigned>(c));
            }
        }
    }

    // Against the reference.
    const std::optional<NumberParts> parts = ScanNumber(text);
    if (!parts) {
        if (got32 || got16) {
            Fail(text, "not in the number form, yet TextToInt32 gives %s and TextToInt16 %s",
                 Show(got32Wide).c_str(), Show(got16Wide).c_str());
        }
    } else if (const std::optional<Rounded> exact = RoundExactly(*parts)) {
        const auto want32 = Fit<std::int32_t>(*exact);
        const auto want16 = Fit<std::int16_t>(*exact);
        if (got32Wide != want32) {
            Fail(text, "TextToInt32 gives %s, exact rounding gives %s%s", Show(got32Wide).c_str(),
                 Show(want32).c_str(), exact->WasTie ? " (a half, to even)" : "");
        }
        if (got16Wide != want16) {
            Fail(text, "TextToInt16 gives %s, exact rounding gives %s%s", Show(got16Wide).c_str(),
                 Show(want16).c_str(), exact->WasTie ? " (a half, to even)" : "");
        }
    }
    if (parts) {
        // strtold is within half a unit in the last place of a long double:
        // far below the slack for any value near the 32-bit range.
        const long double approx = std::strtold(parts->Ascii.c_str(), nullptr);
        constexpr long double kSlack = 1e-6L;
        if (got32 && !(std::fabs(approx - *got32) <= 0.5L + kSlack)) {
            Fail(text, "TextToInt32 gives %d, but strtold reads %.21Lg", *got32, approx);
        }
        if (!got32 && approx > -2147483648.5L + kSlack && approx < 2147483647.5L - kSlack) {
            Fail(text, "TextToInt32 rejects a number strtold reads as %.21Lg", approx);
        }
    }

    // ErrorNoDigit leaves TextToInt32's verdict, whatever it held before.
    // One state serves every run: its name table costs an allocation of
    // 512 KiB to make.
    static CalculatorState state;
    state.ErrorFlag = got32.has_value();
    state.LastNumber = got32 ? ~*got32 : 0x5A5A5A5A;
    varnock::ErrorNoDigit(state, text);
    if (state.ErrorFlag != !got32 || state.LastNumber != got32.value_or(0)) {
        Fail(text, "ErrorNoDigit leaves ErrorFlag %d LastNumber %d, TextToInt32 gives %s",
             state.ErrorFlag, state.LastNumber, Show(got32Wide).c_str());
    }

    // An accepted value's decimal text reads back as that value.
    if (got32) {
        const std::string back = varnock::Int32ToDecText(*got32);
        const auto again = varnock::TextToInt32(Widen(back));
        if (again != got32) {
            Fail(text, "value %d writes as \"%s\", which reads back as %s", *got32, back.c_str(),
                 Show(again ? std::optional<std::int64_t>(*again) : std::nullopt).c_str());
        }
    }
}

// Int32ToDecText against std::to_string, and readings of its text in
// several dresses, for a value taken from the input: this reaches the ends of
// the range, which random text seldom does.
void CheckValue(std::int32_t n) {
    const std::string text = varnock::Int32ToDecText(n);
    if (text != std::to_string(n)) {
        std::fprintf(stderr, "Int32ToDecText(%d) writes \"%s\"\n", n, text.c_str());
        std::abort();
    }
    const std::u16string digits = Widen(text);
    for (const std::u16string& dressed :
         {digits, u"  " + digits + u"  ", digits + u".0", digits + u"e0", digits + u"0e-1",
          (n >= 0 ? u"+" : u"-00") + digits.substr(n >= 0 ? 0 : 1)}) {
        const auto got = varnock::TextToInt32(dressed);
        if (got != n) {
            Fail(dressed, "reads as %s, not %d",
                 Show(got ? std::optional<std::int64_t>(*got) : std::nullopt).c_str(), n);
        }
    }
    // n + 1/2 away from zero: the even one of n and its neighbour away from
    // zero, or nothing when that neighbour leaves the range.
    const std::int64_t away = n < 0 ? std::int64_t{n} - 1 : std::int64_t{n} + 1;
    const std::int64_t even = n % 2 == 0 ? n : away;
    const std::optional<std::int64_t> want =
        even >= std::numeric_limits<std::int32_t>::min() &&
                even <= std::numeric_limits<std::int32_t>::max()
            ? std::optional<std::int64_t>(even)
            : std::nullopt;
    const std::u16string half = digits + u".5";
    const auto got = varnock::TextToInt32(half);
    if ((got ? std::optional<std::int64_t>(*got) : std::nullopt) != want) {
        Fail(half, "reads as %s, not %s",
             Show(got ? std::optional<std::int64_t>(*got) : std::nullopt).c_str(),
             Show(want).c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckText(Decode(data, size));
    if (const auto value = fuzz::Int32FromBytes(data, size)) CheckValue(*value);
    return 0;
}
