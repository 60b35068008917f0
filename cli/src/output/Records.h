#pragma once

// The records of `id`, `compose`, `pgn` and `names` in their three styles,
// and the identifier fields that `log` writes for each frame too.
//
//   text  18EA21F9  pri 6  EDP 0  DP 0  PF 0xEA (234)  PS 0x21 (33)  SA 0xF9 (249)  DA 0x21 (33)
//         PGN 59904 (0xEA00)  RQST  Request   (one line: the PGN's acronym and name, where known)
//   JSON  one object per line; a missing value is null
//   CSV   a header row, then one row per record; a missing value is an empty field
//
// The acronym is the last member of a record, after the keys it had before it
// was added; `log`'s records have none.

#include <cstdint>
#include <string_view>

#include "analysis/NameSearch.h"
#include "text/OutputBuffer.h"
#include "varnock/J1939.h"
#include "varnock/PgnNameTable.h"

namespace varnock::cli {

enum class OutputStyle : std::uint8_t { Text, Json, Csv };

// The identifier's JSON members without braces, from "id" to "name"; the
// pgn null (an empty CSV field) when `hasPgn` is false.
char* PutIdJsonMembers(char* at, std::uint32_t canId, const J1939Identifier& id,
                       std::string_view name, bool hasPgn = true) noexcept;
// The identifier's CSV fields, from id to name.
char* PutIdCsvFields(char* at, std::uint32_t canId, const J1939Identifier& id,
                     std::string_view name, bool hasPgn = true) noexcept;
inline constexpr std::string_view kIdCsvColumns = "id,priority,edp,dp,pf,ps,sa,da,pgn,name";
// Room for either, for an identifier whose PGN has `name`.
std::size_t IdFieldsRoom(std::string_view name) noexcept;

// The CSV header row where the style has one.
void WriteIdHeader(OutputBuffer& out, OutputStyle style);
void WritePgnHeader(OutputBuffer& out, OutputStyle style);
void WriteNameHeader(OutputBuffer& out, OutputStyle style);

// `canId` within 29 bits. An identifier with EDP 1 and DP 1 is ISO
// 15765-3's, with no J1939 PGN: the text says so in place of the PGN, JSON
// and CSV give the pgn, name and acronym null.
void WriteIdRecord(OutputBuffer& out, OutputStyle style, std::uint32_t canId,
                   const PgnNameTable& names);
// `pgn` within 0 to 262143.
void WritePgnRecord(OutputBuffer& out, OutputStyle style, std::int32_t pgn,
                    const PgnNameTable& names);

// One row of `names`: a PGN with its name, its acronym or both (either may be
// empty). The text pads the PGN and the acronym to the widths of `columns`,
// so that the acronyms and names of rows written with the same columns line
// up, and ends no line in spaces:
//   61444 (0xF004)  EEC1  Electronic Engine Controller 1
//   65226 (0xFECA)  DM1   Diagnostic Message #1 Active Diagnostic Trouble Codes
//   512 (0x0200)          Reserved for ISO 11992
void WriteNameRecord(OutputBuffer& out, OutputStyle style, const NameRow& row,
                     const NameColumns& columns);

}  // namespace varnock::cli
