#include "analysis/NameSearch.h"

#include <algorithm>
#include <array>

#include "text/Format.h"
#include "varnock/PgnNameTable.h"
#include "varnock/j1939/PgnAcronyms.h"

namespace varnock::cli {

namespace {

// Acronyms that public lists give a PGN besides the one the acronym table
// shows: CSS Electronics' J1939 demonstration DBC (as cantools ships it,
// tests/files/dbc/CSS-Electronics-SAE-J1939-DEMO.dbc) names 65265 "CCVS1",
// Cruise Control/Vehicle Speed 1, which canmatrix's J1939 DBC calls CCVS.
constexpr j1939::AcronymEntry kOtherAcronyms[] = {
    {65265, "CCVS1"},
};

char FoldAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The length of the text at the start of `name` that `c` of a search text
// matches, or 0.
std::size_t MatchAt(std::string_view name, char c) noexcept {
    if (name.empty()) return 0;
    if (FoldAscii(name.front()) == FoldAscii(c)) return 1;
    // U+2013 EN DASH and U+2014 EM DASH: E2 80 93 and E2 80 94.
    if (c == '-' && name.size() >= 3 && name[0] == '\xE2' && name[1] == '\x80' &&
        (name[2] == '\x93' || name[2] == '\x94')) {
        return 3;
    }
    return 0;
}

bool MatchesAt(std::string_view name, std::string_view text) noexcept {
    for (const char c : text) {
        const std::size_t length = MatchAt(name, c);
        if (length == 0) return false;
        name.remove_prefix(length);
    }
    return true;
}

bool OtherAcronymContains(std::uint32_t pgn, std::string_view text) noexcept {
    return std::ranges::any_of(kOtherAcronyms, [&](const j1939::AcronymEntry& entry) {
        return entry.pgn == pgn && ContainsText(entry.acronym, text);
    });
}

}  // namespace

bool ContainsText(std::string_view name, std::string_view text) noexcept {
    if (text.empty()) return true;
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (MatchesAt(name.substr(at), text)) return true;
    }
    return false;
}

std::vector<NameRow> FindNames(std::string_view text) {
    const std::span<const PgnNameEntry> names = NamedPgns();
    const std::span<const j1939::AcronymEntry> acronyms = j1939::PgnAcronyms();
    std::vector<NameRow> rows;
    auto name = names.begin();
    auto acronym = acronyms.begin();
    while (name != names.end() || acronym != acronyms.end()) {
        // The next PGN of either table, with what each has for it.
        NameRow row;
        const bool fromNames =
            name != names.end() &&
            (acronym == acronyms.end() || static_cast<std::uint32_t>(name->Pgn) <= acronym->pgn);
        row.Pgn = fromNames ? name->Pgn : static_cast<std::int32_t>(acronym->pgn);
        const auto pgn = static_cast<std::uint32_t>(row.Pgn);
        if (fromNames) row.Name = (name++)->Name;
        if (acronym != acronyms.end() && acronym->pgn == pgn) row.Acronym = (acronym++)->acronym;
        if (ContainsText(row.Name, text) || ContainsText(row.Acronym, text) ||
            OtherAcronymContains(pgn, text)) {
            rows.push_back(row);
        }
    }
    return rows;
}

NameColumns FitNameColumns(std::span<const NameRow> rows) noexcept {
    NameColumns columns;
    std::array<char, kMaxPgnText> text{};
    for (const NameRow& row : rows) {
        const auto width = static_cast<std::size_t>(PutPgn(text.data(), row.Pgn) - text.data());
        columns.Pgn = std::max(columns.Pgn, width);
        columns.Acronym = std::max(columns.Acronym, row.Acronym.size());
    }
    return columns;
}

}  // namespace varnock::cli
