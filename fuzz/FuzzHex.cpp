// libFuzzer target for the hexadecimal text checks: HexTextToInt32,
// Int32ToHexText, HexToDec and ErrorNoHex.
//
// Input: the first byte picks how the rest becomes UTF-16 text. Even: every
// byte is one code unit (cheap ASCII). Odd: every pair of bytes is one code
// unit, low byte first (a last odd byte is dropped).
//
// Every text is checked against a reference written here with strtoull on
// the ASCII digits. A broken property prints what broke and aborts, which
// libFuzzer reports as a crash with the input saved.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

bool IsHexDigit(char16_t c) {
    constexpr std::u16string_view kDigits = u"0123456789ABCDEFabcdef";
    return kDigits.find(c) != std::u16string_view::npos;
}

// One or more hex digits, leading zeros dropped, at most eight left and read
// by strtoull as no more than 7FFFFFFF.
std::optional<std::int32_t> ReferenceHex(std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    std::string digits;
    for (const char16_t c : text) {
        if (!IsHexDigit(c)) return std::nullopt;
        if (digits.empty() && c == u'0') continue;
        digits.push_back(static_cast<char>(c));
    }
    if (digits.empty()) return 0;
    if (digits.size() > 8) return std::nullopt;
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 16);
    if (value > 0x7FFFFFFFull) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string UpperHex(std::uint32_t bits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", bits);
    return buffer;
}

void CheckText(std::u16string_view text) {
    const std::optional<std::int32_t> got = varnock::HexTextToInt32(text);
    const std::optional<std::int32_t> want = ReferenceHex(text);
    if (got != want) {
        Fail(text, "HexTextToInt32 gives %s, the reference %s", Show(got).c_str(),
             Show(want).c_str());
    }

    if (got) {
        if (*got < 0) Fail(text, "HexTextToInt32 gives the negative %d", *got);
        for (const char16_t c : text) {
            if (!IsHexDigit(c)) {
                Fail(text, "accepted as %d although it holds U+%04X", *got,
                     static_cast<unsigned>(c));
            }
        }
        const std::string back = varnock::Int32ToHexText(*got);
        const auto again = varnock::HexTextToInt32(Widen(back));
        if (again != got) {
            Fail(text, "value %d writes as \"%s\", which reads back as %s", *got, back.c_str(),
                 Show(again).c_str());
        }
    }

    // HexToDec: the decimal text of the value, "0" for a text that fails.
    const std::string dec = varnock::HexToDec(text);
    const std::string wantDec = got ? varnock::Int32ToDecText(*got) : std::string("0");
    if (dec != wantDec || dec != std::to_string(got.value_or(0))) {
        Fail(text, "HexToDec gives \"%s\", expected \"%s\"", dec.c_str(), wantDec.c_str());
    }

    // ErrorNoHex sets the flag from the verdict, whatever it held before, and
    // leaves LastNumber alone. One state serves every run: its name table
    // costs an allocation of 512 KiB to make.
    static CalculatorState state;
    constexpr std::int32_t kUntouched = 0x5A5A5A5A;
    state.ErrorFlag = got.has_value();
    state.LastNumber = kUntouched;
    varnock::ErrorNoHex(state, text);
    if (state.ErrorFlag != !got || state.LastNumber != kUntouched) {
        Fail(text, "ErrorNoHex leaves ErrorFlag %d LastNumber %d, HexTextToInt32 gives %s",
             state.ErrorFlag, state.LastNumber, Show(got).c_str());
    }
}

// Int32ToHexText against printf's %X, and the reading of its text, for a value
// taken from the input: a negative one writes its 32-bit pattern, which is
// above 7FFFFFFF and so does not read back.
void CheckValue(std::int32_t n) {
    const std::string text = varnock::Int32ToHexText(n);
    const std::string expected = UpperHex(static_cast<std::uint32_t>(n));
    if (text != expected) {
        std::fprintf(stderr,
                     "\n==== hex property broken: Int32ToHexText(%d) writes \"%s\", not \"%s\"\n",
                     n, text.c_str(), expected.c_str());
        std::abort();
    }
    const std::optional<std::int32_t> want = n >= 0 ? std::optional<std::int32_t>(n) : std::nullopt;
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const std::u16string& dressed : {Widen(text), Widen("000" + text), Widen(lower)}) {
        const auto got = varnock::HexTextToInt32(dressed);
        if (got != want)
            Fail(dressed, "reads as %s, not %s", Show(got).c_str(), Show(want).c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckText(Decode(data, size));
    if (const auto value = fuzz::Int32FromBytes(data, size)) CheckValue(*value);
    return 0;
}
