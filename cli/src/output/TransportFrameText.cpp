#include "output/TransportFrameText.h"

#include <string_view>

#include "text/Format.h"
#include "varnock/j1939/PgnAcronyms.h"
#include "varnock/j1939/Pgns.h"

namespace varnock::cli {

namespace {

// TP.CM's and ETP.CM's control bytes, J1939-21's transport frames as
// j1939/src/TransportFrames.h lays them out.
constexpr std::uint8_t kRts = 16, kCts = 17, kEndOfMsgAck = 19, kBam = 32, kAbort = 255;
constexpr std::uint8_t kEtpRts = 20, kEtpCts = 21, kEtpDpo = 22, kEtpEndOfMsgAck = 23;

void AppendDecimal(OutputBuffer& out, std::uint64_t value) {
    out.Commit(PutDecimal(out.Reserve(kMaxDecimalText), value));
}

// `count` bytes from `at` on, least significant first.
std::uint32_t Le(std::span<const std::uint8_t> data, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = at + count; i-- > at;) value = value << 8 | data[i];
    return value;
}

// `, N bytes in P packets`
void AppendSize(OutputBuffer& out, std::uint32_t size, std::uint32_t packets) {
    out.Append(", ");
    AppendDecimal(out, size);
    out.Append(" bytes in ");
    AppendDecimal(out, packets);
    out.Append(packets == 1 ? " packet" : " packets");
}

// `, N packets from F`, or `, hold` for none
void AppendWindow(OutputBuffer& out, std::uint32_t count, std::uint32_t from) {
    if (count == 0) {
        out.Append(", hold");
        return;
    }
    out.Append(", ");
    AppendDecimal(out, count);
    out.Append(count == 1 ? " packet from " : " packets from ");
    AppendDecimal(out, from);
}

void AppendAbort(OutputBuffer& out, std::uint8_t code, const j1939::FrameRole& role) {
    out.Append(": ");
    AppendDecimal(out, code);
    out.Append(" (");
    out.Append(j1939::AbortReasonName(code));
    out.Put(')');
    if (role.abortEnded)
        out.Append(role.abortByOriginator ? " by the originator" : " by the responder");
}

void AppendControl(OutputBuffer& out, std::span<const std::uint8_t> data, bool extended,
                   const j1939::FrameRole& role, const PgnNameTable& names) {
    const std::string_view what = extended ? "ETP.CM" : "TP.CM";
    if (data.size() != 8) {
        out.Append(" ; ");
        out.Append(what);
        out.Append(" of ");
        AppendDecimal(out, data.size());
        out.Append(" bytes, not 8");
        return;
    }
    std::string_view kind;
    switch (data[0]) {
        case kRts: kind = extended ? std::string_view() : "RTS"; break;
        case kCts: kind = extended ? std::string_view() : "CTS"; break;
        case kEndOfMsgAck: kind = extended ? std::string_view() : "EndOfMsgAck"; break;
        case kBam: kind = extended ? std::string_view() : "BAM"; break;
        case kEtpRts: kind = extended ? "ETP RTS" : std::string_view(); break;
        case kEtpCts: kind = extended ? "ETP CTS" : std::string_view(); break;
        case kEtpDpo: kind = extended ? "DPO" : std::string_view(); break;
        case kEtpEndOfMsgAck: kind = extended ? "ETP EndOfMsgAck" : std::string_view(); break;
        case kAbort: kind = "Abort"; break;
        default: break;
    }
    out.Append(" ; ");
    if (kind.empty()) {
        out.Append(what);
        out.Append(" control byte ");
        AppendDecimal(out, data[0]);
        out.Append(", none known");
        return;
    }
    out.Append(kind);
    AppendPgnAndName(out, Le(data, 5, 3) & 0x3FFFF, names);
    switch (data[0]) {
        case kRts:
            AppendSize(out, Le(data, 1, 2), data[3]);
            if (data[4] != 0xFF) {
                out.Append(", at most ");
                AppendDecimal(out, data[4]);
                out.Append(" per CTS");
            }
            return;
        case kBam:
        case kEndOfMsgAck: AppendSize(out, Le(data, 1, 2), data[3]); return;
        case kCts: AppendWindow(out, data[1], data[2]); return;
        case kEtpRts:
        case kEtpEndOfMsgAck: {
            const std::uint32_t size = Le(data, 1, 4);
            AppendSize(out, size, static_cast<std::uint32_t>((std::uint64_t{size} + 6) / 7));
            return;
        }
        case kEtpCts: AppendWindow(out, data[1], Le(data, 2, 3)); return;
        case kEtpDpo:
            out.Append(", ");
            AppendDecimal(out, data[1]);
            out.Append(data[1] == 1 ? " packet after " : " packets after ");
            AppendDecimal(out, Le(data, 2, 3));
            return;
        case kAbort: AppendAbort(out, data[1], role); return;
        default: return;
    }
}

void AppendData(OutputBuffer& out, const j1939::FrameRole& role) {
    out.Append(" ; ");
    if (!role.anomaly.empty()) {
        out.Append(role.anomaly);
        return;
    }
    out.Append("packet ");
    AppendDecimal(out, role.packet);
    if (role.packets == 0) {
        out.Append(", in no open session");
        return;
    }
    out.Append(" of ");
    AppendDecimal(out, role.packets);
}

}  // namespace

void AppendPgnAndName(OutputBuffer& out, std::uint32_t pgn, const PgnNameTable& names) {
    out.Append(" PGN ");
    if (pgn <= 0x3FFFF) {
        out.Commit(PutPgn(out.Reserve(kMaxPgnText), static_cast<std::int32_t>(pgn)));
    } else {
        AppendDecimal(out, pgn);  // no PGN: more than 18 bits were announced
    }
    const std::string_view acronym = j1939::PgnAcronym(pgn);
    const std::string_view name =
        acronym.empty() ? names.Lookup(static_cast<std::int32_t>(pgn)) : acronym;
    if (!name.empty()) {
        out.Put(' ');
        out.Append(name);
    }
}

void AppendTransportFrameText(OutputBuffer& out, std::uint32_t canId,
                              std::span<const std::uint8_t> data, const j1939::FrameRole& role,
                              const PgnNameTable& names) {
    const auto pf = static_cast<std::uint8_t>(canId >> 16);
    if (pf == (j1939::kPgnTpCm >> 8) || pf == (j1939::kPgnEtpCm >> 8)) {
        AppendControl(out, data, pf == (j1939::kPgnEtpCm >> 8), role, names);
    } else {
        AppendData(out, role);
    }
}

}  // namespace varnock::cli
