#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnock {

struct PgnNameEntry {
    std::int32_t Pgn;
    std::string_view Name;  // UTF-8
};

inline constexpr std::size_t kNamedPgnCount = 754;

extern const std::array<PgnNameEntry, kNamedPgnCount> kPgnNameList;

}  // namespace varnock
