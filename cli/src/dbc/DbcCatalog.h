#pragma once

// The messages of one or more DBC files, and which of them a frame is.
//
// A J1939 message (Dbc.h) matches by PGN, whatever the frame's priority,
// source and destination. Where several messages have the PGN (a
// proprietary PGN listed once per sender, a command once per destination),
// a PDU1 frame takes one whose identifier has the frame's destination
// first; then, for any frame, the one with the frame's own source wins, then
// one without a source of its own (0xFE, the null address, or 0xFF, global),
// then the first listed. Any other message matches by its exact identifier,
// 29-bit or 11-bit, and before any J1939 message.
//
// Files are added in order: a later file's J1939 message takes the place of
// every earlier file's of the same PGN, and any other message that of an
// earlier file's with the same identifier.
//
// The catalog also names SPNs: a signal with an SPN attribute names its SPN
// by the name it is shown by without a number (its long name where it has
// one, else its name). Where several signals give one SPN, the first of the
// last file that gives it names it.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbc/Dbc.h"

namespace varnock::cli::dbc {

class Catalog {
public:
    void Add(std::unique_ptr<Database> db);
    // Works out which messages are kept and how they are found; call once,
    // after the last Add().
    void Seal();

    // The message a frame is: `id` is its 29-bit or 11-bit identifier.
    const Message* Match(std::uint32_t id, bool extended) const;
    // The J1939 message of a PGN (a PDU1 PGN's low byte 0) from source `sa`
    // to destination `da` (0xFF, global, for a message to all).
    const Message* MatchPgn(std::uint32_t pgn, std::uint8_t sa, std::uint8_t da = 0xFF) const;

    // The name of an SPN, empty when no signal of the messages kept gives it.
    std::string_view SpnName(std::uint32_t spn) const;

    // The messages kept, in the order of the files and their lines.
    std::span<const Message* const> Messages() const noexcept { return kept_; }
    // The messages kept are numbered from 0 in their Ordinal, and so are
    // their signals, up to this.
    std::size_t SignalCount() const noexcept { return signals_; }
    std::span<const std::unique_ptr<Database>> Databases() const noexcept { return files_; }

private:
    std::vector<std::unique_ptr<Database>> files_;
    std::vector<const Message*> kept_;
    std::unordered_map<std::uint32_t, const Message*> byId_;  // id | extended << 31
    std::unordered_map<std::uint32_t, std::vector<const Message*>> byPgn_;
    std::unordered_map<std::uint32_t, std::string_view> spnNames_;
    std::size_t signals_ = 0;
};

}  // namespace varnock::cli::dbc
