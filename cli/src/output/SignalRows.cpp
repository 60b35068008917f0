// The rows of `signals` (SignalWriter.h): a signal's value after the
// message's shared start, in text, JSON or CSV.

#include <algorithm>
#include <array>
#include <cstring>

#include "dbc/SignalText.h"
#include "output/SignalRowText.h"
#include "output/SignalWriter.h"
#include "text/Escape.h"

namespace varnock::cli {

namespace {

using namespace signal_rows;
using dbc::Signal;
using dbc::SignalStatus;
using dbc::SignalValue;

// The width of the right-aligned value column of the text rows.
constexpr std::size_t kValueColumn = 12;

// The end of a JSON row from the status on, by status, padded to 32 bytes
// for one copy of fixed size.
struct Tail {
    std::array<char, kPadding> Text;
    std::size_t Size;
};
constexpr Tail MakeTail(std::string_view text) {
    Tail tail{};
    for (std::size_t i = 0; i < text.size(); ++i) tail.Text[i] = text[i];
    tail.Size = text.size();
    return tail;
}
constexpr Tail kJsonStatus[] = {
    MakeTail(",\"status\":\"ok\"}\n"),
    MakeTail(",\"status\":\"error\"}\n"),
    MakeTail(",\"status\":\"not available\"}\n"),
    MakeTail(",\"status\":\"reserved\"}\n"),
};

constexpr Tail kCsvStatus[] = {
    MakeTail(",ok\n"),
    MakeTail(",error\n"),
    MakeTail(",not available\n"),
    MakeTail(",reserved\n"),
};

inline char* PutTail(char* p, const Tail& tail) noexcept {
    std::memcpy(p, tail.Text.data(), kPadding);
    return p + tail.Size;
}
constexpr std::string_view kStatusWord[] = {"ok", "error", "not available", "reserved"};

std::size_t StatusIndex(SignalStatus status) noexcept { return static_cast<std::size_t>(status); }

// The `text` of a row: a value's description, or a byte string's characters.
std::string_view TextOf(const Signal& s, const SignalValue& v) noexcept {
    if (s.Type == dbc::ValueType::Bytes) [[unlikely]]
        return dbc::BytesText(s, v.Data);
    return s.Values.empty() ? std::string_view() : dbc::Describe(s, v.Bits);
}

}  // namespace

void SignalWriter::Row(const Signal& s, const SignalValue& v) {
    static_assert(kRowEndRoom > kPadding && kRowEndRoom - kPadding <= 0xFFFF &&
                  (kRowEnds & (kRowEnds - 1)) == 0);
    ++rows_;
    Pieces& pieces = SignalPieces(s);
    const std::size_t slot = v.Bits & (kRowEnds - 1);
    char* const kept = pieces.Ends != nullptr ? pieces.Ends + slot * kRowEndRoom : nullptr;
    const bool roomy = prefixSize_ + kRowEndRoom + kPadding <= OutputBuffer::kMinimumCapacity;
    if (kept != nullptr && pieces.EndSize[slot] != 0 && pieces.EndBits[slot] == v.Bits && roomy)
        [[likely]] {
        char* p = out_.Reserve(prefixSize_ + kRowEndRoom + kPadding);
        p = CopyPadded(p, {prefix_.get(), prefixSize_});
        out_.Commit(CopyPadded(p, {kept, pieces.EndSize[slot]}));
        return;
    }
    const std::string_view text = TextOf(s, v);
    const std::size_t room = prefixSize_ + pieces.Head.size() + pieces.Unit.size() +
                             6 * text.size() + 2 * dbc::kMaxNumberText + kValueColumn + 64 +
                             kPadding;
    if (room > OutputBuffer::kMinimumCapacity) [[unlikely]] {
        LongRow(s, v);
        return;
    }
    char* p = out_.Reserve(room);
    p = CopyPadded(p, {prefix_.get(), prefixSize_});
    char* const from = p;
    p = CopyPadded(p, pieces.Head);
    const bool ok = v.Status == SignalStatus::Ok;
    switch (style_) {
        case OutputStyle::Json:
            if (ok && pieces.RawIsValue && v.Bits < dbc::kEightDigits) {
                // The value is the raw value: its digits made once, in a
                // register, and stored twice.
                const dbc::EightDigits digits =
                    dbc::MakeEightDigits(static_cast<std::uint32_t>(v.Bits));
                p = dbc::PutDigits(p, digits);
                p = CopyPadded(p, pieces.Unit);
                p = PutJsonText(p, text);
                std::memcpy(p, ",\"raw\":", 7);
                p = PutTail(dbc::PutDigits(p + 7, digits), kJsonStatus[0]);
                break;
            }
            p = ok ? PutOr(p, dbc::PutPhysical(p, s, v.Bits), "null") : PutText(p, "null");
            p = CopyPadded(p, pieces.Unit);
            p = PutJsonText(p, text);
            p = PutText(p, ",\"raw\":");
            p = PutOr(p, dbc::PutRaw(p, s, v.Bits), "null");
            p = PutTail(p, kJsonStatus[StatusIndex(v.Status)]);
            break;
        case OutputStyle::Csv:
            if (ok && pieces.RawIsValue && v.Bits < dbc::kEightDigits) {
                const dbc::EightDigits digits =
                    dbc::MakeEightDigits(static_cast<std::uint32_t>(v.Bits));
                p = dbc::PutDigits(p, digits);
                p = CopyPadded(p, pieces.Unit);
                if (!text.empty()) p = PutCsvField(p, text);
                *p++ = ',';
                p = PutTail(dbc::PutDigits(p, digits), kCsvStatus[0]);
                break;
            }
            if (ok) p = PutOr(p, dbc::PutPhysical(p, s, v.Bits), "");
            p = CopyPadded(p, pieces.Unit);
            if (!text.empty()) p = PutCsvField(p, text);
            *p++ = ',';
            p = PutOr(p, dbc::PutRaw(p, s, v.Bits), "");
            p = PutTail(p, kCsvStatus[StatusIndex(v.Status)]);
            break;
        case OutputStyle::Text: {
            if (ok) {
                // Right-aligned: blanks, then the number over those it needs.
                std::array<char, dbc::kMaxNumberText + kPadding> number{};
                char* const end = dbc::PutPhysical(number.data(), s, v.Bits);
                std::size_t size = static_cast<std::size_t>(end - number.data());
                if (end == nullptr) {
                    number[0] = '-';
                    size = 1;
                }
                std::memset(p, ' ', 16);
                static_assert(kValueColumn <= 16);
                p += size < kValueColumn ? kValueColumn - size : 0;
                p = CopyPadded(p, {number.data(), size});
                p = CopyPadded(p, pieces.Unit);
            } else {
                p = PutText(p, kStatusWord[StatusIndex(v.Status)]);
                p = PutText(p, "  raw ");
                p = PutOr(p, dbc::PutRaw(p, s, v.Bits), "-");
            }
            if (!text.empty()) {
                p = PutText(p, "  \"");
                p = PutText(p, text);
                *p++ = '"';
            }
            *p++ = '\n';
            break;
        }
    }
    if (kept != nullptr && static_cast<std::size_t>(p - from) <= kRowEndRoom - kPadding) {
        pieces.EndBits[slot] = v.Bits;
        pieces.EndSize[slot] = static_cast<std::uint16_t>(p - from);
        std::memcpy(kept, from, pieces.EndSize[slot]);
    }
    out_.Commit(p);
}

// A row with texts too long for one reservation: written piece by piece.
void SignalWriter::LongRow(const Signal& s, const SignalValue& v) {
    const Pieces& pieces = SignalPieces(s);
    const std::string_view text = TextOf(s, v);
    const bool ok = v.Status == SignalStatus::Ok;
    out_.Append({prefix_.get(), prefixSize_});
    out_.Append(pieces.Head);
    char number[dbc::kMaxNumberText];
    char* const physical = ok ? dbc::PutPhysical(number, s, v.Bits) : nullptr;
    const std::string_view value =
        physical != nullptr ? std::string_view(number, static_cast<std::size_t>(physical - number))
                            : std::string_view();
    char rawText[dbc::kMaxNumberText];
    char* const rawEnd = dbc::PutRaw(rawText, s, v.Bits);
    const std::string_view raw =
        rawEnd != nullptr ? std::string_view(rawText, static_cast<std::size_t>(rawEnd - rawText))
                          : std::string_view();
    switch (style_) {
        case OutputStyle::Json:
            out_.Append(value.empty() ? std::string_view("null") : value);
            out_.Append(pieces.Unit);
            AppendJsonStringOrNull(out_, text);
            out_.Append(",\"raw\":");
            out_.Append(raw.empty() ? std::string_view("null") : raw);
            out_.Append({kJsonStatus[StatusIndex(v.Status)].Text.data(),
                         kJsonStatus[StatusIndex(v.Status)].Size});
            return;
        case OutputStyle::Csv:
            out_.Append(value);
            out_.Append(pieces.Unit);
            AppendCsvField(out_, text);
            out_.Put(',');
            out_.Append(raw);
            out_.Put(',');
            out_.Append(kStatusWord[StatusIndex(v.Status)]);
            out_.Put('\n');
            return;
        case OutputStyle::Text:
            if (ok) {
                out_.Append(value.empty() ? std::string_view("-") : value);
                out_.Append(pieces.Unit);
            } else {
                out_.Append(kStatusWord[StatusIndex(v.Status)]);
                out_.Append("  raw ");
                out_.Append(raw.empty() ? std::string_view("-") : raw);
            }
            if (!text.empty()) {
                out_.Append("  \"");
                out_.Append(text);
                out_.Put('"');
            }
            out_.Put('\n');
            return;
    }
}

}  // namespace varnock::cli
