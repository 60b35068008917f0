#pragma once

// What `log` adds to a text line about the J1939 layer above the identifier:
// the line whose frame completes a transported message gets the message after
// the frame's own annotation,
//   ` ; BAM PGN 65226 (0xFECA) DM1 from 0x00: 14 bytes 43FFBF0009085400090 8ED141F01 ; MIL on, ...`
// a frame that carries a decoded message by itself (the DM1 family, Address
// Claimed, Commanded Address, Request, Acknowledgement) gets its decoding, and the line where a
// session is found to have ended incomplete says so,
//   ` ; BAM PGN 65226 (0xFECA) DM1 from 0x00 incomplete (14 bytes): time-out`.
// A session that only the input's end ends has no line of its own to say it.
//
// Only the frames that can matter are fed to the reassembler: those of the
// transport protocols and those of a decoded kind. The rest of a long log
// costs one test of its identifier.
//
// A bus repeats its messages: a controller sends the same DM1 every second.
// The note of a complete message is kept with its kind, PGN, addresses and
// bytes in one of kRepeatSlots slots, and copied when the same message comes
// again (at most kMaxNoteData bytes of data and its note per slot).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/TimeAxis.h"
#include "logs/LogLine.h"
#include "output/Decoded.h"
#include "text/OutputBuffer.h"
#include "varnock/PgnNameTable.h"
#include "varnock/j1939/Pgns.h"
#include "varnock/j1939/Transport.h"

namespace varnock::cli {

namespace dbc {
class Catalog;
}

class TransportNotes final : private j1939::MessageSink {
public:
    // Both outlive the notes; `names` must be filled.
    TransportNotes(OutputBuffer& out, const PgnNameTable& names);

    // Whether a 29-bit data frame's identifier may take part in a message
    // worth a note: a transport protocol's frame, or a message decoded by
    // itself. Asked for every frame of `log`: kept inline.
    static bool Matters(std::uint32_t canId) noexcept {
        const std::uint32_t pgn = (canId >> 8) & 0x3FFFF;  // with the PDU Specific byte
        return ((kMattering[pgn >> 6] >> (pgn & 63)) & 1) != 0;
    }

    // Ends the previous input's sessions.
    void BeginInput() { reassembler_.Finish(); }

    // Trouble codes' SPNs named from DBC files (the catalog outlives the notes).
    void UseSpnNames(const dbc::Catalog& catalog) noexcept { spnNames_ = &catalog; }

    // Feeds line `number`'s 29-bit data frame, its time read on `axis`, and
    // appends the notes of the messages it completes or ends.
    void Frame(const LogLine& recognised, std::uint64_t number, TimeAxis& axis);

private:
    // Matters() of each 18 bits of data pages, PDU format and PDU Specific,
    // one bit each (32 KiB): a lookup without a branch, where tests of the
    // identifier's fields cost `log` a mispredicted branch every few lines.
    static constexpr std::array<std::uint64_t, 4096> kMattering = [] {
        std::array<std::uint64_t, 4096> bits{};
        for (std::uint32_t page = 0; page < 4; ++page) {
            for (std::uint32_t pf = 0; pf < 256; ++pf) {
                const std::uint32_t group = page << 16 | pf << 8;
                if (pf < 0xF0) {
                    // PDU1: the destination is no part of the PGN, and the
                    // 256 of them are 4 whole words.
                    if (j1939::IsTransportId(group << 8) ||
                        DecodedKindOf(group) != DecodedKind::None) {
                        for (std::uint32_t w = 0; w < 4; ++w) bits[(group >> 6) + w] = ~0ull;
                    }
                    continue;
                }
                for (std::uint32_t ps = 0; ps < 256; ++ps) {
                    if (DecodedKindOf(group | ps) != DecodedKind::None) {
                        bits[(group | ps) >> 6] |= std::uint64_t{1} << (ps & 63);
                    }
                }
            }
        }
        return bits;
    }();

    void OnMessage(const j1939::Message& message) override;
    // Writes the note of `message`, which Notes() says has one.
    void WriteNote(OutputBuffer& out, const j1939::Message& message);
    // Whether `message` gets a note: every transported one, and a single
    // frame of a decoded kind.
    static bool Notes(const j1939::Message& message) noexcept;

    // The most data bytes a note writes in hex: a whole TP message; an ETP
    // message's longer data is cut there, its note saying so. No longer
    // message's note is kept for a repeat.
    static constexpr std::size_t kMaxNoteData = 1785;
    static constexpr std::size_t kRepeatSlots = 16;
    struct RepeatSlot {
        bool Used = false;
        j1939::Transport Transport = j1939::Transport::Single;
        std::uint32_t Pgn = 0;
        std::uint8_t Sa = 0;
        std::int16_t Da = -1;  // -1: none
        std::vector<std::uint8_t> Data;
        std::string Note;
    };

    OutputBuffer& out_;
    const PgnNameTable& names_;
    const dbc::Catalog* spnNames_ = nullptr;
    j1939::Reassembler reassembler_;
    j1939::Frame frame_;
    std::uint64_t line_ = 0;  // the line being written; 0 between lines
    std::array<RepeatSlot, kRepeatSlots> repeats_;
    std::string scratch_;  // a note being made for its slot
    OutputBuffer scratchOut_{scratch_, OutputBuffer::kMinimumCapacity};
};

}  // namespace varnock::cli
