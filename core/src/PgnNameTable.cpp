#include "varnock/PgnNameTable.h"

#include <new>

#include "PgnNameList.h"

namespace varnock {

static_assert(kNamedPgnCount < 0xFFFF, "a slot holds 1 + the list index in 16 bits");

std::span<const PgnNameEntry> NamedPgns() noexcept { return kPgnNameList; }

PgnNameTable::PgnNameTable()
    : slots_(static_cast<std::uint16_t*>(std::calloc(kSlotCount, sizeof(std::uint16_t)))) {
    if (!slots_) throw std::bad_alloc();
}

void PgnNameTable::Fill() noexcept {
    for (std::size_t i = 0; i < kPgnNameList.size(); ++i) {
        slots_[static_cast<std::size_t>(kPgnNameList[i].Pgn)] = static_cast<std::uint16_t>(i + 1);
    }
}

std::string_view PgnNameTable::Lookup(std::int32_t pgn) const noexcept {
    const auto slot = static_cast<std::uint32_t>(pgn);
    if (slot >= static_cast<std::uint32_t>(kSlotCount)) return {};
    const std::uint16_t entry = slots_[slot];
    return entry == 0 ? std::string_view{} : kPgnNameList[entry - 1u].Name;
}

}  // namespace varnock
