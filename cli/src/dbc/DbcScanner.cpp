#include "dbc/DbcScanner.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "text/Escape.h"

namespace varnock::cli::dbc {

namespace {

// Windows-1252's bytes 0x80 to 0x9F (WHATWG index-windows-1252); the five it
// leaves undefined map to the C1 controls of the same value.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

bool IsValidUtf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = Utf8SequenceLength(text.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

namespace {

bool IsBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool IsWordChar(char c) noexcept {
    switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '\f':
        case '\v':
        case '"':
        case ':':
        case ';':
        case ',':
        case '|':
        case '@':
        case '(':
        case ')':
        case '[':
        case ']': return false;
        default: return true;
    }
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

std::string ToUtf8(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            out.push_back(ch);
            continue;
        }
        const char16_t code = byte < 0xA0 ? kWindows1252High[byte - 0x80] : char16_t{byte};
        if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    return out;
}

Scanner::Scanner(std::string_view text) noexcept : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // a UTF-8 byte order mark
}

void Scanner::SkipBlanks() noexcept {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
}

bool Scanner::More() noexcept {
    for (;;) {
        const std::size_t before = at_;
        SkipBlanks();
        if (at_ > before) lineStart_ = false;
        if (at_ >= text_.size()) return false;
        if (text_[at_] != '\n') return true;
        ++at_;
        ++line_;
        lineStart_ = true;
    }
}

bool Scanner::MoreOnLine() noexcept {
    SkipBlanks();
    return at_ < text_.size() && text_[at_] != '\n';
}

bool Scanner::AtLineStart() const noexcept { return lineStart_; }

bool Scanner::Take(char c) noexcept {
    if (!More() || text_[at_] != c) return false;
    ++at_;
    lineStart_ = false;
    return true;
}

char Scanner::Peek() noexcept { return More() ? text_[at_] : '\0'; }

bool Scanner::TakeOnLine(char c) noexcept {
    if (!MoreOnLine() || text_[at_] != c) return false;
    ++at_;
    lineStart_ = false;
    return true;
}

void Scanner::Expect(char c, std::string_view context) {
    if (!Take(c)) Expected(context, fmt::format("'{}'", c));
}

std::string_view Scanner::WordHere() noexcept {
    const std::size_t start = at_;
    while (at_ < text_.size() && IsWordChar(text_[at_])) ++at_;
    if (at_ > start) lineStart_ = false;
    return text_.substr(start, at_ - start);
}

std::string_view Scanner::Word() noexcept {
    if (!More()) return {};
    return WordHere();
}

std::string_view Scanner::WordOnLine() noexcept {
    if (!MoreOnLine()) return {};
    return WordHere();
}

std::string_view Scanner::ExpectWord(std::string_view context) {
    const std::size_t before = at_;
    const std::uint32_t line = line_;
    More();
    const std::string_view word = WordHere();
    if (word.empty()) {
        Expected(context, "a name");
    }
    if (word.size() > kMaxName) {
        at_ = before;
        line_ = line;
        Fail(fmt::format("{}: a name of {} bytes; at most {}", Named(context), word.size(),
                         kMaxName));
    }
    return word;
}

std::uint64_t Scanner::Unsigned(std::string_view context, std::uint64_t max) {
    More();
    const std::size_t start = at_;
    std::uint64_t value = 0;
    bool over = false;
    while (at_ < text_.size() && IsDigit(text_[at_])) {
        const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
        if (digit > max || value > (max - digit) / 10) over = true;
        if (!over) value = value * 10 + digit;
        ++at_;
    }
    if (at_ == start || (at_ < text_.size() && IsWordChar(text_[at_]))) {
        at_ = start;
        Expected(context, "a whole number");
    }
    lineStart_ = false;
    if (over) {
        Fail(fmt::format("{}: {} is out of range 0 to {}", Named(context),
                         Printable(text_.substr(start, at_ - start)), max));
    }
    return value;
}

std::int64_t Scanner::Integer(std::string_view context) {
    More();
    const std::size_t start = at_;
    const bool negative = at_ < text_.size() && text_[at_] == '-';
    if (negative || (at_ < text_.size() && text_[at_] == '+')) ++at_;
    if (at_ >= text_.size() || !IsDigit(text_[at_])) {
        at_ = start;
        Expected(context, "a whole number");
    }
    const std::uint64_t magnitude = Unsigned(context, std::uint64_t{1} << 63);
    if (!negative && magnitude > static_cast<std::uint64_t>(INT64_MAX)) {
        Fail(fmt::format("{}: {} is out of range", Named(context),
                         Printable(text_.substr(start, at_ - start))));
    }
    return negative ? static_cast<std::int64_t>(0 - magnitude)
                    : static_cast<std::int64_t>(magnitude);
}

Number Scanner::Decimal(std::string_view context, bool huge) {
    More();
    const std::size_t start = at_;
    std::size_t i = at_;
    const auto at = [&](std::size_t k) { return k < text_.size() ? text_[k] : '\0'; };
    const bool negative = at(i) == '-';
    if (negative || at(i) == '+') ++i;
    const std::size_t numberStart = i;
    std::int64_t mantissa = 0;
    int digits = 0;            // significant digits taken into the mantissa
    int dropped = 0;           // non-zero digits that did not fit
    int scale = 0;             // digits after the point
    int intDigitsSkipped = 0;  // integer digits beyond the mantissa's
    bool any = false;
    bool point = false;
    for (;; ++i) {
        const char c = at(i);
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!IsDigit(c)) break;
        any = true;
        if (digits < 18) {
            if (mantissa != 0 || c != '0') {
                mantissa = mantissa * 10 + (c - '0');
                ++digits;
            }
            if (point) ++scale;
        } else {
            if (c != '0') ++dropped;
            if (!point) ++intDigitsSkipped;
        }
    }
    int exponent = 0;
    if (any && (at(i) == 'e' || at(i) == 'E')) {
        std::size_t k = i + 1;
        const bool expNegative = at(k) == '-';
        if (expNegative || at(k) == '+') ++k;
        if (!IsDigit(at(k))) Expected(context, "a number");
        for (; IsDigit(at(k)); ++k) exponent = std::min(exponent * 10 + (at(k) - '0'), 100000);
        if (expNegative) exponent = -exponent;
        i = k;
    }
    if (!any || IsWordChar(at(i))) {
        Expected(context, "a number");
    }
    double value = 0;
    const auto result = std::from_chars(text_.data() + numberStart, text_.data() + i, value);
    if (huge && result.ec == std::errc::result_out_of_range && result.ptr == text_.data() + i &&
        exponent > 0) {
        at_ = i;
        lineStart_ = false;
        Number number;
        number.Value = negative ? -HUGE_VAL : HUGE_VAL;
        return number;
    }
    if (result.ec != std::errc() || result.ptr != text_.data() + i || !std::isfinite(value)) {
        at_ = start;
        Fail(fmt::format("{}: {} is out of range", Named(context),
                         Printable(text_.substr(start, i - start))));
    }
    at_ = i;
    lineStart_ = false;
    Number number;
    number.Value = negative ? -value : value;
    const int fullScale = scale - exponent - intDigitsSkipped;
    if (dropped == 0 && fullScale >= -36 && fullScale <= 36) {
        number.Exact = true;
        number.Mantissa = negative ? -mantissa : mantissa;
        number.Scale = fullScale;
    }
    return number;
}

// The end of the quoted text whose first byte is at `at_` (after the quote):
// the closing quote's place, or npos; counts the escapes and line ends.
std::size_t Scanner::QuoteEnd(std::size_t& escapes, std::uint32_t& lines) const noexcept {
    std::size_t i = at_;
    while (i < text_.size()) {
        const char c = text_[i];
        if (c == '"') return i;
        if (c == '\\' && i + 1 < text_.size() && (text_[i + 1] == '"' || text_[i + 1] == '\\')) {
            ++escapes;
            i += 2;
            continue;
        }
        if (c == '\n') ++lines;
        ++i;
    }
    return std::string_view::npos;
}

std::string Scanner::String(std::string_view context, std::size_t max) {
    if (!Take('"')) Expected(context, "a quoted text");
    std::size_t escapes = 0;
    std::uint32_t lines = 0;
    const std::size_t end = QuoteEnd(escapes, lines);
    if (end == std::string_view::npos) {
        Fail(fmt::format("{}: the quoted text starting here has no closing quote", Named(context)));
    }
    const std::string_view raw = text_.substr(at_, end - at_);
    if (raw.size() - escapes > max) {
        Fail(fmt::format("{}: a text longer than {} bytes", Named(context), max));
    }
    line_ += lines;
    at_ = end + 1;
    if (escapes == 0) return ToUtf8(raw);
    std::string unescaped;
    unescaped.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == '"' || raw[i + 1] == '\\')) ++i;
        unescaped.push_back(raw[i]);
    }
    return ToUtf8(unescaped);
}

void Scanner::SkipString(std::string_view context) {
    if (!Take('"')) Expected(context, "a quoted text");
    std::size_t escapes = 0;
    std::uint32_t lines = 0;
    const std::size_t end = QuoteEnd(escapes, lines);
    if (end == std::string_view::npos) {
        Fail(fmt::format("{}: the quoted text starting here has no closing quote", Named(context)));
    }
    line_ += lines;
    at_ = end + 1;
}

void Scanner::SkipStatement(std::string_view keyword) {
    const std::uint32_t startLine = line_;
    while (More()) {
        const char c = text_[at_];
        if (c == '"') {
            SkipString(keyword);
        } else {
            ++at_;
            lineStart_ = false;
            if (c == ';') return;
        }
    }
    line_ = startLine;
    Fail(fmt::format("{}: no ';' ends it", keyword));
}

std::string Scanner::Found() const {
    if (at_ >= text_.size()) return "the end of the file";
    if (text_[at_] == '\n') return "the end of the line";
    std::size_t end = at_ + 1;
    if (IsWordChar(text_[at_])) {
        while (end < text_.size() && end - at_ < 32 && IsWordChar(text_[end])) ++end;
    }
    return fmt::format("'{}'", Printable(text_.substr(at_, end - at_)));
}

void Scanner::Expected(std::string_view context, std::string_view what) {
    MoreOnLine();
    Fail(fmt::format("{}: expected {}, found {}", Named(context), what, Found()));
}

void Scanner::FailAbout(std::string_view context, std::string_view what) const {
    Fail(fmt::format("{}: {}", Named(context), what));
}

std::string Scanner::Named(std::string_view context) const {
    if (subjectKeyword_.empty()) return std::string(context);
    const std::string name = Printable(subjectName_);
    if (subjectQuoted_) return fmt::format("{} \"{}\"{}", subjectKeyword_, name, context);
    return fmt::format("{} {}{}", subjectKeyword_, name, context);
}

void Scanner::Fail(std::string reason) const { throw DbcError{line_, std::move(reason)}; }

}  // namespace varnock::cli::dbc
