#pragma once

#include <array>
#include <cstddef>

#include "varnock/PgnNameTable.h"

namespace varnock {

inline constexpr std::size_t kNamedPgnCount = 754;

extern const std::array<PgnNameEntry, kNamedPgnCount> kPgnNameList;

}  // namespace varnock
