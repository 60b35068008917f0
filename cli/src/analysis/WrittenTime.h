#pragma once

// A timestamp as written in a log, up to kMaxTimeText characters, kept in
// place in a row of `summary`, `dtcs` and `nodes` (a longer one is no time),
// with a byte of its holder's beside it (FrameClock.h keeps how its seconds
// are written there).

#include <array>
#include <cstdint>
#include <string_view>

#include "analysis/TimeAxis.h"
#include "text/Format.h"

namespace varnock::cli {

class WrittenTime {
public:
    // Keeps `text`, or nothing when it is longer than kMaxTimeText, and `tag`.
    void Assign(std::string_view text, std::uint8_t tag = 0) noexcept {
        if (text.size() > kMaxTimeText) text = {};
        PutShortText(text_.data(), text);
        size_ = static_cast<std::uint8_t>(text.size());
        tag_ = tag;
    }
    std::string_view View() const noexcept { return {text_.data(), size_}; }
    bool Empty() const noexcept { return size_ == 0; }
    std::uint8_t Tag() const noexcept { return tag_; }

private:
    std::array<char, kMaxTimeText> text_;
    std::uint8_t size_ = 0;
    std::uint8_t tag_ = 0;
};

}  // namespace varnock::cli
