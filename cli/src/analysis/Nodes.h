#pragma once

// What `nodes` gathers: who is on the bus. One row per (bus, source address)
// that sent any 29-bit frame (data, FD or remote) passing the filter: its
// frames, the distinct PGNs it sent, the times of its first and last frame
// (as written and as `log`'s seconds, FrameClock.h), its Address Claimed
// messages and the NAME of the last one, and whether two different NAMEs
// claimed the address (a conflict; not at the null address 254, where every
// controller that cannot claim one speaks).
//
// The PGNs counted are those of its frames and, for the transport protocols'
// announcements (a TP.CM BAM or RTS, an ETP.CM RTS), the PGN they carry, so
// that a node sending DM1 by BAM counts DM1.
//
// Memory: at most kMaxBuses buses of 256 rows each, a row with a bit per PGN
// (17,344 bits: 4 data pages of 240 PDU1 and 4,096 PDU2 PGNs), made when its
// first frame comes. Frames on a bus past the last one kept are not counted:
// UntrackedFrames() says how many.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/BusNames.h"
#include "analysis/Filter.h"
#include "analysis/FrameClock.h"
#include "analysis/TimeAxis.h"
#include "logs/Input.h"
#include "logs/LogLine.h"
#include "varnock/j1939/Name.h"

namespace varnock::cli {

class NodeTable {
public:
    static constexpr std::size_t kMaxBuses = 16;
    static constexpr std::size_t kPgnCount = 4 * (240 + 4096);
    static constexpr std::size_t kPgnWords = (kPgnCount + 63) / 64;

    struct Row {
        std::uint64_t Frames = 0;
        std::uint64_t Claims = 0;
        std::uint32_t Pgns = 0;  // distinct
        std::uint16_t Bus = 0;
        std::uint8_t Sa = 0;
        bool HasName = false;
        bool Conflict = false;  // another claim's NAME differed from one before it
        j1939::Name Name{};     // of the last claim
        RowTimes Times;
        std::uint64_t Seen[kPgnWords] = {};  // a bit per PGN sent

        // Counts `pgnIndex` (PgnIndex()) as sent.
        void AddPgn(std::uint32_t pgnIndex) noexcept {
            std::uint64_t& word = Seen[pgnIndex / 64];
            const std::uint64_t bit = std::uint64_t{1} << (pgnIndex % 64);
            if ((word & bit) == 0) {
                word |= bit;
                ++Pgns;
            }
        }
    };

    // A PGN's place among the kPgnCount PGNs, from the 18 bits of an
    // identifier's PGN field (a PDU1 PGN's low byte is ignored).
    static std::uint32_t PgnIndex(std::uint32_t pgnField) noexcept {
        const std::uint32_t pages = (pgnField >> 16) & 3;
        const std::uint32_t pf = (pgnField >> 8) & 0xFF;
        if (pf < 240) return pages * 240 + pf;
        return 4 * 240 + pages * 4096 + (pf - 240) * 256 + (pgnField & 0xFF);
    }

    // `filter` outlives the table.
    explicit NodeTable(const FrameFilter& filter);

    void BeginInput(std::string_view) noexcept { axis_.BeginInput(); }
    void Line(const InputLine& line, std::uint64_t number, const LogLine& recognised);
    void Piece(const InputLine&, std::uint64_t) noexcept {}

    // The function of the row's address as a preferred address
    // (j1939::PreferredAddressFunction) when it never claimed one; else, or
    // when the address has none, the empty text.
    static std::string_view PreferredFunction(const Row& row) noexcept {
        return row.HasName ? std::string_view() : j1939::PreferredAddressFunction(row.Sa);
    }

    // The rows sorted by bus name, then source address.
    std::vector<const Row*> Sorted() const;
    std::string_view BusName(const Row& row) const noexcept { return buses_.Name(row.Bus); }
    std::uint64_t UntrackedFrames() const noexcept { return untracked_; }

private:
    Row& NewRow(std::size_t at, int bus, std::uint8_t sa);
    void Claim(Row& row, const CanFrame& frame);
    void Announcement(Row& row, const CanFrame& frame);

    const FrameFilter& filter_;
    bool filtering_;
    BusNames buses_{kMaxBuses};
    TimeAxis axis_{true};
    std::vector<std::unique_ptr<Row>> rows_;  // kMaxBuses * 256, by bus and address
    std::uint64_t untracked_ = 0;
};

}  // namespace varnock::cli
