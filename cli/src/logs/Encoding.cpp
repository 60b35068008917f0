#include "logs/Encoding.h"

#include <array>

namespace varnock::cli {

namespace {

struct Signature {
    std::string_view magic;
    std::string_view problem;
};

using namespace std::string_view_literals;

// The signatures as each format's description gives them: RFC 1952 (gzip),
// the Unicode standard's byte order marks, and the files' own documentation
// for the others. The longer of two that share a start comes first.
constexpr std::string_view kUtf16 =
    "UTF-16 text, which varnock-cli does not read; convert it to UTF-8 first "
    "(iconv -f UTF-16 -t UTF-8)";
constexpr std::string_view kUtf32 =
    "UTF-32 text, which varnock-cli does not read; convert it to UTF-8 first "
    "(iconv -f UTF-32 -t UTF-8)";

// The signatures as each format's description gives them: the Unicode
// standard's byte order marks, each followed by an ASCII character in its
// encoding (a byte order mark alone is no proof: a text log may start with
// any bytes), and the files' own documentation for the others. The longer of
// two that share a start comes first.
constexpr std::array<Signature, 8> kSignatures = {{
    {"\xFF\xFE\x00\x00"sv, kUtf32},
    {"\x00\x00\xFE\xFF"sv, kUtf32},
    {"\xFF\xFE"sv, kUtf16},
    {"\xFE\xFF"sv, kUtf16},
    {"BZh"sv, "bzip2-compressed data; decompress it first (bzcat FILE | varnock-cli ...)"},
    {"\xFD"
     "7zXZ\x00"sv,
     "xz-compressed data; decompress it first (xzcat FILE | varnock-cli ...)"},
    {"\x28\xB5\x2F\xFD"sv,
     "zstd-compressed data; decompress it first (zstdcat FILE | varnock-cli ...)"},
    {"PK\x03\x04"sv, "a zip archive; extract the log from it first"},
}};

bool IsAscii(char c) noexcept { return c >= '\t' && c < 0x7F; }

// After a byte order mark of `width` bytes: one ASCII character in that
// encoding, little-endian when the mark starts with FF.
bool AsciiFollows(std::string_view first, std::size_t width) noexcept {
    if (first.size() < 2 * width) return false;
    const std::string_view unit = first.substr(width, width);
    const bool little = first[0] == '\xFF';
    for (std::size_t i = 0; i < width; ++i) {
        const char c = unit[little ? i : width - 1 - i];
        if (i == 0 ? !IsAscii(c) : c != '\0') return false;
    }
    return true;
}

// UTF-16 without a byte order mark: an ASCII character and a zero, or a zero
// and an ASCII character, in each of the first pairs.
bool LooksLikeUtf16(std::string_view first) noexcept {
    if (first.size() < 8) return false;
    bool little = true, big = true;
    for (std::size_t i = 0; i + 1 < 8; i += 2) {
        little = little && IsAscii(first[i]) && first[i + 1] == '\0';
        big = big && first[i] == '\0' && IsAscii(first[i + 1]);
    }
    return little || big;
}

}  // namespace

Sniffed SniffEncoding(std::string_view first) noexcept {
    if (first.starts_with("\x1F\x8B"sv)) return {InputEncoding::Gzip, {}};
    if (first.starts_with("LOGG"sv)) return {InputEncoding::Blf, {}};
    if (first.starts_with("MDF     "sv) || first.starts_with("UnFinMF "sv))
        return {InputEncoding::Mf4, {}};
    for (const Signature& signature : kSignatures) {
        if (!first.starts_with(signature.magic)) continue;
        const bool mark = signature.problem == kUtf16 || signature.problem == kUtf32;
        if (mark && !AsciiFollows(first, signature.problem == kUtf16 ? 2 : 4)) continue;
        return {InputEncoding::Other, signature.problem};
    }
    if (LooksLikeUtf16(first)) return {InputEncoding::Other, kUtf16};
    return {};
}

}  // namespace varnock::cli
