#pragma once

// The names of the parameter groups, one slot for every 18-bit PGN.
//
// Each slot is a 16-bit index into the static list of named PGNs (0 for no
// name), so the dense table costs 512 KiB of zeroed address space that the
// system maps lazily: filling it is one store per named PGN, and a lookup is
// one bounds test and two indexed reads that allocate nothing.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

namespace varnock {

struct PgnNameEntry {
    std::int32_t Pgn;
    std::string_view Name;  // UTF-8
};

// Every named PGN with its name, in ascending order of PGN.
std::span<const PgnNameEntry> NamedPgns() noexcept;

class PgnNameTable {
public:
    static constexpr std::int32_t kSlotCount = 262144;

    PgnNameTable();  // every slot empty

    // Stores the names of NamedPgns(), each into the slot of its PGN.
    void Fill() noexcept;

    // The UTF-8 name of `pgn`; the empty text for a PGN without a name and for
    // any value outside 0 to 262143.
    std::string_view Lookup(std::int32_t pgn) const noexcept;

private:
    struct Release {
        void operator()(std::uint16_t* memory) const noexcept { std::free(memory); }
    };
    std::unique_ptr<std::uint16_t[], Release> slots_;
};

}  // namespace varnock
