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
// A transport frame's line says first what the frame is (TransportFrameText.h).
// With --dbc, a complete transported message the DBC files know gets its
// signals after its note, as `messages` writes them.
//
// With a filter, the notes are those of the messages it keeps (a transported
// message by the PGN it carries, its originator and its destination), and a
// line whose frame the filter drops is still written when it has such a note:
// `log --pgn 65226` keeps the line that completes a DM1 sent by BAM.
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
class FrameFilter;
class SignalAnnotator;
class TransportAnomalies;

class TransportNotes final : private j1939::MessageSink {
public:
    // `names` outlives the notes and must be filled.
    explicit TransportNotes(const PgnNameTable& names);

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

    // With --dbc: the signals of the transported messages the DBC files know
    // (the annotator outlives the notes).
    void UseSignals(SignalAnnotator& signals) noexcept { signals_ = &signals; }

    // Only the notes of the messages the filter keeps (it outlives the notes).
    void UseFilter(const FrameFilter& filter) noexcept { filter_ = &filter; }

    // Counts the anomalies of the frames fed (they outlive the notes).
    void UseAnomalies(TransportAnomalies& anomalies) noexcept { anomalies_ = &anomalies; }

    // Feeds line `number`'s 29-bit data frame, its time read on `axis`, and
    // keeps the notes of the messages it completes or ends for Append();
    // whether it kept any.
    bool Frame(const LogLine& recognised, std::uint64_t number, TimeAxis& axis);
    // Appends what the last Frame() said of a transport frame, and the notes
    // it kept.
    void Append(OutputBuffer& out) {
        out.Append(frameText_);
        out.Append(pending_);
    }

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
    void OnAnomaly(const j1939::Anomaly& anomaly) override;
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

    const PgnNameTable& names_;
    const dbc::Catalog* spnNames_ = nullptr;
    SignalAnnotator* signals_ = nullptr;
    const FrameFilter* filter_ = nullptr;
    TransportAnomalies* anomalies_ = nullptr;
    j1939::Reassembler reassembler_;
    j1939::Frame frame_;
    std::uint64_t line_ = 0;  // the line being written; 0 between lines
    std::array<RepeatSlot, kRepeatSlots> repeats_;
    std::string scratch_;  // a note being made for its slot
    OutputBuffer scratchOut_{scratch_, OutputBuffer::kMinimumCapacity};
    std::string pending_;  // the notes of the frame being fed
    OutputBuffer pendingOut_{pending_, OutputBuffer::kMinimumCapacity};
    std::string frameText_;  // what the transport frame being fed is
    OutputBuffer frameTextOut_{frameText_, OutputBuffer::kMinimumCapacity};
};

}  // namespace varnock::cli
