#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "text/Format.h"

namespace varnock::cli {

// Texts that depend on the identifier alone (the annotation with the PGN's
// name, or the JSON or CSV identifier fields), made once per identifier and
// kept in a small direct-mapped cache: a log holds a few hundred identifiers
// at most, each on many lines.
class IdTextCache {
public:
    static constexpr std::size_t kRoom = 1016;  // the longest text kept

    IdTextCache() : slots_(std::make_unique_for_overwrite<Slot[]>(std::size_t{1} << kSlotBits)) {
        for (std::size_t i = 0; i < (std::size_t{1} << kSlotBits); ++i) slots_[i].Id = kNone;
    }

    // The text of `canId` (29 bits), made with `make(char* at) -> char*`
    // into kRoom bytes if it is not held. The view is the start of kRoom
    // bytes of the cache, which may be read whole (see PutHeld).
    template <typename Make>
    std::string_view Get(std::uint32_t canId, Make&& make) {
        Slot& slot = slots_[(canId * 2654435761u) >> (32 - kSlotBits)];
        if (slot.Id != canId) [[unlikely]]
            Fill(slot, canId, make);
        return {slot.Text, slot.Size};
    }

    // A text Get() returned, at `at` in room reserved for it and kHeldCopy
    // bytes more: one copy of fixed size when the text is no longer.
    static constexpr std::size_t kHeldCopy = 128;
    static char* PutHeld(char* at, std::string_view text) noexcept {
        static_assert(kHeldCopy <= kRoom);
        if (text.size() > kHeldCopy) return PutText(at, text);
        std::memcpy(at, text.data(), kHeldCopy);
        return at + text.size();
    }

private:
    static constexpr int kSlotBits = 9;
    struct Slot {
        std::uint32_t Id;  // kNone for an empty slot
        std::uint32_t Size;
        char Text[kRoom];
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;  // no 29-bit identifier

    template <typename Make>
    [[gnu::noinline]] static void Fill(Slot& slot, std::uint32_t canId, Make& make) {
        slot.Size = static_cast<std::uint32_t>(make(slot.Text) - slot.Text);
        slot.Id = canId;
    }

    std::unique_ptr<Slot[]> slots_;
};

}  // namespace varnock::cli
