#include "dbc/DbcCatalog.h"

namespace varnock::cli::dbc {

namespace {

constexpr std::uint32_t IdKey(std::uint32_t id, bool extended) noexcept {
    return id | (extended ? 0x80000000u : 0u);
}

constexpr std::uint8_t kNullAddress = 0xFE;
constexpr std::uint8_t kGlobalAddress = 0xFF;

}  // namespace

void Catalog::Add(std::unique_ptr<Database> db) { files_.push_back(std::move(db)); }

void Catalog::Seal() {
    // The last file that defines each PGN and each identifier.
    std::unordered_map<std::uint32_t, std::size_t> pgnFile;
    std::unordered_map<std::uint32_t, std::size_t> idFile;
    for (std::size_t f = 0; f < files_.size(); ++f) {
        for (const Message& m : files_[f]->Messages) {
            if (m.J1939) {
                pgnFile[m.Pgn] = f;
            } else {
                idFile[IdKey(m.Id, m.Extended)] = f;
            }
        }
    }
    std::uint32_t ordinal = 0;
    for (std::size_t f = 0; f < files_.size(); ++f) {
        std::unordered_map<std::uint32_t, std::string_view> fileSpns;  // the first of this file
        for (Message& m : files_[f]->Messages) {
            if (m.J1939 ? pgnFile[m.Pgn] != f : idFile[IdKey(m.Id, m.Extended)] != f) continue;
            m.Ordinal = static_cast<std::uint32_t>(kept_.size());
            kept_.push_back(&m);
            if (m.J1939) {
                byPgn_[m.Pgn].push_back(&m);
            } else {
                byId_[IdKey(m.Id, m.Extended)] = &m;
            }
            for (Signal& s : m.Signals) {
                s.Ordinal = ordinal++;
                if (s.Spn != kNoSpn) {
                    fileSpns.emplace(static_cast<std::uint32_t>(s.Spn),
                                     s.LongName.empty() ? s.Name : s.LongName);
                }
            }
        }
        for (const auto& [spn, name] : fileSpns) spnNames_[spn] = name;
    }
    signals_ = ordinal;
}

const Message* Catalog::Match(std::uint32_t id, bool extended) const {
    if (!byId_.empty()) {
        const auto found = byId_.find(IdKey(id, extended));
        if (found != byId_.end()) return found->second;
    }
    if (!extended || byPgn_.empty()) return nullptr;
    // The J1939 PGN: a PDU1 identifier's PDU Specific is its destination.
    const std::uint32_t pf = (id >> 16) & 0xFF;
    std::uint32_t pgn = (id >> 8) & 0x3FFFF;
    if (pf < 240) pgn &= ~0xFFu;
    return MatchPgn(pgn, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8));
}

const Message* Catalog::MatchPgn(std::uint32_t pgn, std::uint8_t sa, std::uint8_t da) const {
    const auto found = byPgn_.find(pgn);
    if (found == byPgn_.end()) return nullptr;
    const std::vector<const Message*>& list = found->second;
    if (list.size() == 1) return list.front();
    // The destination first (a PDU1 message's identifier has one), then the
    // source, then no source of its own; the first listed of the best.
    const bool pdu1 = ((pgn >> 8) & 0xFF) < 240;
    const Message* best = nullptr;
    int bestScore = -1;
    for (const Message* m : list) {
        const int score = (pdu1 && ((m->Id >> 8) & 0xFF) == da ? 4 : 0) +
                          (m->Source == sa ? 2 : 0) +
                          (m->Source == kNullAddress || m->Source == kGlobalAddress ? 1 : 0);
        if (score > bestScore) {
            best = m;
            bestScore = score;
        }
    }
    return best;
}

std::string_view Catalog::SpnName(std::uint32_t spn) const {
    const auto found = spnNames_.find(spn);
    return found == spnNames_.end() ? std::string_view() : found->second;
}

}  // namespace varnock::cli::dbc
