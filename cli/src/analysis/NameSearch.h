#pragma once

// What `names` lists: every PGN that has a name or an acronym, and the search
// for those whose name or acronym holds a text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace varnock::cli {

// A PGN with its name and acronym, either empty when it has none.
struct NameRow {
    std::int32_t Pgn = 0;
    std::string_view Name;
    std::string_view Acronym;
};
struct NameColumns {
    std::size_t Pgn = 0;      // the widest PGN text, at most kMaxPgnText
    std::size_t Acronym = 0;  // the longest acronym
};

// Whether `text` occurs in `name`. ASCII letters match in either case; an
// ASCII hyphen-minus matches itself, an en dash (U+2013) and an em dash
// (U+2014), as the names write "Transport Protocol – Data Transfer"; every
// other byte matches itself, so well-formed UTF-8 matches whole characters.
bool ContainsText(std::string_view name, std::string_view text) noexcept;

// The PGNs whose name or acronym contains `text`, every one for the empty
// text, in ascending order of PGN, each with its name and acronym. An
// acronym that a public list gives a PGN besides the one it is shown with
// (CCVS1 beside CCVS) finds that PGN too.
std::vector<NameRow> FindNames(std::string_view text);

// The widths that line up the text of `rows`.
NameColumns FitNameColumns(std::span<const NameRow> rows) noexcept;

}  // namespace varnock::cli
