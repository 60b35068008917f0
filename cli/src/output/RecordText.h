#pragma once

// The texts from a log (file name, time, interface) within a record of `log`
// or `messages`: a record is written into room reserved at once, and a text
// too long for it goes through the buffer on its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/Escape.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {

// Room for a record but its long texts, which go through the buffer.
inline constexpr std::size_t kRecordRoom = OutputBuffer::kMinimumCapacity;
// Texts up to this long are written in the record's room.
inline constexpr std::size_t kInlineText = 64;

// A text from the log as a JSON string, or null when there is none, at `p`
// in room reserved for a record. A long text goes through the buffer, and
// room for the rest of the record is reserved again.
[[gnu::noinline]] inline char* PutOtherRecordText(OutputBuffer& out, char* p,
                                                  std::string_view text) {
    if (text.empty()) return PutText(p, "null");
    if (text.size() <= kInlineText) {
        *p++ = '"';
        p = PutJsonChars(p, text);
        *p++ = '"';
        return p;
    }
    out.Commit(p);
    AppendJsonString(out, text);
    return out.Reserve(kRecordRoom);
}

inline char* PutRecordText(OutputBuffer& out, char* p, std::string_view text) {
    if (char* const plain = PutPlainJsonString(p, text)) [[likely]]
        return plain;
    return PutOtherRecordText(out, p, text);
}

// The same as a CSV field, empty when there is none.
inline char* PutRecordField(OutputBuffer& out, char* p, std::string_view text) {
    if (text.size() <= kInlineText) return PutCsvField(p, text);
    out.Commit(p);
    AppendCsvField(out, text);
    return out.Reserve(kRecordRoom);
}

// A record's line number in decimal, made from the last one's text: the
// same, or counted up by one, carrying past nines.
class LineNumberText {
public:
    // `number` at `p`, in room reserved for a record.
    char* Put(char* p, std::uint64_t number) noexcept {
        if (number != number_ || size_ == 0) Make(number);
        std::memcpy(p, text_.data(), kMaxDecimalText);  // a fixed size is quicker; the rest is room
        return p + size_;
    }

private:
    void Make(std::uint64_t number) noexcept {
        if (number == number_ + 1 && size_ > 0) {
            std::size_t i = size_;
            while (i > 0 && text_[i - 1] == '9') text_[--i] = '0';
            if (i > 0) {
                ++text_[i - 1];
            } else {
                text_[size_++] = '0';
                text_[0] = '1';
            }
        } else {
            size_ = static_cast<std::size_t>(PutDecimal(text_.data(), number) - text_.data());
        }
        number_ = number;
    }

    std::uint64_t number_ = 0;
    std::array<char, kMaxDecimalText> text_{};
    std::size_t size_ = 0;
};

}  // namespace varnock::cli
