#pragma once

// What `dtcs` gathers: the trouble codes of the complete diagnostic messages
// of the DM1 layout (DM1, DM2, DM6, DM12, DM23; varnock/j1939/Diagnostics.h)
// that pass the filter, single frames and transported messages alike (fed
// through analysis/J1939Messages.h, which hands it only the transport
// protocols' frames and those of these PGNs).
//
// One row per (bus, source address, message, SPN, FMI): how many messages
// listed it, whether the source's last message of that kind still listed it
// (ActiveAtEnd(): a code that went away, or a last "no active code", shows), the occurrence count,
// conversion method and lamps of the last one, and the times of the first and the last (as written
// and as `log`'s seconds, FrameClock.h).
//
// Memory: at most kMaxRows rows on kMaxBuses buses. A code that would need
// another row once the table is full, or that comes on a bus past the last
// one kept, is not counted: Dropped() says how many such reports there were.

#include <cstdint>
#include <string_view>
#include <vector>

#include "analysis/BusNames.h"
#include "analysis/Filter.h"
#include "analysis/J1939Messages.h"
#include "varnock/j1939/Diagnostics.h"
#include "varnock/j1939/Transport.h"

namespace varnock::cli {

// The place of a DM1-layout message among DM1, DM2, DM6, DM12, DM23; -1 for
// any other PGN.
int DiagnosticOrder(std::uint32_t pgn) noexcept;

class DtcTable {
public:
    static constexpr bool kKeepsEndTimes = false;
    static constexpr std::size_t kMaxRows = 16384;
    static constexpr std::size_t kMaxBuses = 64;

    struct Row {
        std::uint64_t Key = 0;  // bus, source, message, SPN, FMI: the order of the rows
        std::uint64_t Messages = 0;
        std::uint64_t LastReport = 0;  // the report that counted it last
        std::uint32_t Spn = 0;
        std::uint16_t Bus = 0;
        std::uint8_t Sa = 0;
        std::uint8_t Fmi = 0;
        std::uint8_t Oc = 0;
        std::uint8_t Cm = 0;
        std::uint32_t Pgn = 0;  // the message's
        j1939::Lamps Lamps{};
        RowTimes Times;  // of the first and last message that listed it
    };

    // `filter` outlives the table.
    explicit DtcTable(const FrameFilter& filter);

    // The frames of the DM1-layout PGNs.
    static bool Wants(std::uint32_t canId) noexcept {
        return DiagnosticOrder((canId >> 8) & 0x3FFFF) >= 0;
    }
    void BeginInput(std::string_view) noexcept {}
    void Message(const j1939::Message& message, const MessageClock& clock);

    // The rows sorted by bus name, source address, message, SPN and FMI.
    std::vector<const Row*> Sorted() const;
    // Whether the last message of the row's kind from its source listed it.
    bool ActiveAtEnd(const Row& row) const noexcept {
        return LastReportOf(row.Bus, row.Sa, DiagnosticOrder(row.Pgn)) == row.LastReport;
    }
    std::string_view BusName(const Row& row) const noexcept { return buses_.Name(row.Bus); }
    std::uint64_t Dropped() const noexcept { return dropped_; }

private:
    Row* Find(std::uint64_t key);
    void Grow();
    // The last report (numbered from 1) of a source's message of one kind; 0
    // for none.
    std::uint64_t LastReportOf(std::uint16_t bus, std::uint8_t sa, int order) const noexcept {
        return bus < lastReports_.size() && !lastReports_[bus].empty()
                   ? lastReports_[bus][static_cast<std::size_t>(sa) * kMessageKinds +
                                       static_cast<std::size_t>(order)]
                   : 0;
    }
    static constexpr std::size_t kMessageKinds = 5;  // DM1, DM2, DM6, DM12, DM23

    const FrameFilter& filter_;
    bool filtering_;
    BusNames buses_{kMaxBuses};
    std::vector<Row> rows_;
    // Per bus (made with its first report): per source and message kind.
    std::vector<std::vector<std::uint64_t>> lastReports_;
    std::vector<std::uint32_t> slots_;  // open addressing: 1 + row index, 0 for free
    std::uint64_t reports_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace varnock::cli
