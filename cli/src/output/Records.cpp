#include "output/Records.h"

#include <algorithm>

#include "text/Escape.h"
#include "varnock/j1939/PgnAcronyms.h"

namespace varnock::cli {

namespace {

constexpr std::size_t kMaxSmallFields = 256;  // any record's numbers and fixed texts

std::string_view AcronymOf(std::int32_t pgn) noexcept {
    return j1939::PgnAcronym(static_cast<std::uint32_t>(pgn));
}

// The last member of a JSON record, with the closing brace and line feed.
void AppendAcronymMember(OutputBuffer& out, std::string_view acronym) {
    out.Append(",\"acronym\":");
    AppendJsonStringOrNull(out, acronym);
    out.Append("}\n");
}

// The last field of a CSV record, with the line feed.
void AppendAcronymField(OutputBuffer& out, std::string_view acronym) {
    out.Put(',');
    AppendCsvField(out, acronym);
    out.Put('\n');
}

// "  ACRONYM  Name" after a record's text, each part where there is one.
void AppendAcronymAndName(OutputBuffer& out, std::string_view acronym, std::string_view name) {
    for (const std::string_view part : {acronym, name}) {
        if (part.empty()) continue;
        out.Append("  ");
        out.Append(part);
    }
    out.Put('\n');
}

}  // namespace

std::size_t IdFieldsRoom(std::string_view name) noexcept { return 160 + JsonCharsRoom(name); }

char* PutIdJsonMembers(char* p, std::uint32_t canId, const J1939Identifier& id,
                       std::string_view name, bool hasPgn) noexcept {
    p = PutText(p, "\"id\":\"");
    p = PutCanId(p, canId);
    p = PutText(p, "\",\"priority\":");
    p = PutDecimal(p, id.Priority);
    p = PutText(p, ",\"edp\":");
    p = PutDecimal(p, id.ExtDataPage);
    p = PutText(p, ",\"dp\":");
    p = PutDecimal(p, id.DataPage);
    p = PutText(p, ",\"pf\":");
    p = PutDecimal(p, id.PduFormat);
    p = PutText(p, ",\"ps\":");
    p = PutDecimal(p, id.PduSpecific);
    p = PutText(p, ",\"sa\":");
    p = PutDecimal(p, id.SourceAddress);
    p = PutText(p, ",\"da\":");
    p = id.DestinationAddress ? PutDecimal(p, *id.DestinationAddress) : PutText(p, "null");
    p = PutText(p, ",\"pgn\":");
    p = hasPgn ? PutDecimal(p, static_cast<std::uint32_t>(id.Pgn)) : PutText(p, "null");
    p = PutText(p, ",\"name\":");
    if (name.empty()) return PutText(p, "null");
    *p++ = '"';
    p = PutJsonChars(p, name);
    *p++ = '"';
    return p;
}

char* PutIdCsvFields(char* p, std::uint32_t canId, const J1939Identifier& id, std::string_view name,
                     bool hasPgn) noexcept {
    p = PutCanId(p, canId);
    for (const std::uint8_t field : {id.Priority, id.ExtDataPage, id.DataPage, id.PduFormat,
                                     id.PduSpecific, id.SourceAddress}) {
        *p++ = ',';
        p = PutDecimal(p, field);
    }
    *p++ = ',';
    if (id.DestinationAddress) p = PutDecimal(p, *id.DestinationAddress);
    *p++ = ',';
    if (hasPgn) p = PutDecimal(p, static_cast<std::uint32_t>(id.Pgn));
    *p++ = ',';
    return PutCsvField(p, name);
}

void WriteIdHeader(OutputBuffer& out, OutputStyle style) {
    if (style != OutputStyle::Csv) return;
    out.Append(kIdCsvColumns);
    out.Append(",acronym\n");
}

void WritePgnHeader(OutputBuffer& out, OutputStyle style) {
    if (style == OutputStyle::Csv) out.Append("edp,dp,pf,ps,pgn,name,pdu,acronym\n");
}

void WriteNameHeader(OutputBuffer& out, OutputStyle style) {
    if (style == OutputStyle::Csv) out.Append("pgn,name,acronym\n");
}

void WriteIdRecord(OutputBuffer& out, OutputStyle style, std::uint32_t canId,
                   const PgnNameTable& names) {
    const J1939Identifier id = DecodeJ1939(canId);
    // ISO 15765-3 takes the page J1939 leaves with EDP 1 and DP 1.
    const bool iso = id.ExtDataPage != 0 && id.DataPage != 0;
    const std::string_view name = iso ? std::string_view() : names.Lookup(id.Pgn);
    const std::string_view acronym = iso ? std::string_view() : AcronymOf(id.Pgn);
    char* p = out.Reserve(IdFieldsRoom(name) + 1);
    switch (style) {
        case OutputStyle::Json:
            *p++ = '{';
            out.Commit(PutIdJsonMembers(p, canId, id, name, !iso));
            AppendAcronymMember(out, acronym);
            return;
        case OutputStyle::Csv:
            out.Commit(PutIdCsvFields(p, canId, id, name, !iso));
            AppendAcronymField(out, acronym);
            return;
        case OutputStyle::Text: break;
    }
    p = PutCanId(p, canId);
    p = PutText(p, "  pri ");
    p = PutDecimal(p, id.Priority);
    p = PutText(p, "  EDP ");
    p = PutDecimal(p, id.ExtDataPage);
    p = PutText(p, "  DP ");
    p = PutDecimal(p, id.DataPage);
    p = PutText(p, "  PF ");
    p = PutAddress(p, id.PduFormat);
    p = PutText(p, "  PS ");
    p = PutAddress(p, id.PduSpecific);
    p = PutText(p, "  SA ");
    p = PutAddress(p, id.SourceAddress);
    p = PutText(p, "  DA ");
    p = id.DestinationAddress ? PutAddress(p, *id.DestinationAddress) : PutText(p, "global");
    if (iso) {
        out.Commit(PutText(p, "  no J1939 PGN: EDP 1 with DP 1 is ISO 15765-3\n"));
        return;
    }
    p = PutText(p, "  PGN ");
    p = PutPgn(p, id.Pgn);
    out.Commit(p);
    AppendAcronymAndName(out, acronym, name);
}

void WritePgnRecord(OutputBuffer& out, OutputStyle style, std::int32_t pgn,
                    const PgnNameTable& names) {
    const PgnFields fields = SplitPgn(pgn);
    const int pdu = IsPdu1Format(fields.PduFormat) ? 1 : 2;
    const std::string_view name = names.Lookup(pgn);
    const std::string_view acronym = AcronymOf(pgn);
    const std::int32_t numbers[] = {fields.ExtDataPage, fields.DataPage, fields.PduFormat,
                                    fields.PduSpecific, pgn};
    char* p = out.Reserve(kMaxSmallFields);
    switch (style) {
        case OutputStyle::Json: {
            constexpr std::string_view kKeys[] = {
                "{\"edp\":", ",\"dp\":", ",\"pf\":", ",\"ps\":", ",\"pgn\":"};
            for (std::size_t i = 0; i < std::size(numbers); ++i) {
                p = PutText(p, kKeys[i]);
                p = PutDecimal(p, static_cast<std::uint32_t>(numbers[i]));
            }
            p = PutText(p, ",\"name\":");
            out.Commit(p);
            AppendJsonStringOrNull(out, name);
            p = out.Reserve(kMaxSmallFields);
            p = PutText(p, ",\"pdu\":");
            out.Commit(PutDecimal(p, static_cast<std::uint32_t>(pdu)));
            AppendAcronymMember(out, acronym);
            return;
        }
        case OutputStyle::Csv:
            for (const std::int32_t number : numbers) {
                p = PutDecimal(p, static_cast<std::uint32_t>(number));
                *p++ = ',';
            }
            out.Commit(p);
            AppendCsvField(out, name);
            p = out.Reserve(kMaxSmallFields);
            *p++ = ',';
            out.Commit(PutDecimal(p, static_cast<std::uint32_t>(pdu)));
            AppendAcronymField(out, acronym);
            return;
        case OutputStyle::Text: break;
    }
    p = PutPgn(p, pgn);
    p = PutText(p, "  EDP ");
    p = PutDecimal(p, static_cast<std::uint32_t>(fields.ExtDataPage));
    p = PutText(p, "  DP ");
    p = PutDecimal(p, static_cast<std::uint32_t>(fields.DataPage));
    p = PutText(p, "  PF ");
    p = PutAddress(p, static_cast<std::uint8_t>(fields.PduFormat));
    p = PutText(p, "  PS ");
    p = PutAddress(p, static_cast<std::uint8_t>(fields.PduSpecific));
    p = PutText(p, pdu == 1 ? "  PDU1" : "  PDU2");
    out.Commit(p);
    AppendAcronymAndName(out, acronym, name);
}

void WriteNameRecord(OutputBuffer& out, OutputStyle style, const NameRow& row,
                     const NameColumns& columns) {
    char* p = out.Reserve(kMaxSmallFields);
    const auto pgn = static_cast<std::uint32_t>(row.Pgn);
    switch (style) {
        case OutputStyle::Json:
            p = PutText(p, "{\"pgn\":");
            p = PutDecimal(p, pgn);
            p = PutText(p, ",\"name\":");
            out.Commit(p);
            AppendJsonStringOrNull(out, row.Name);
            AppendAcronymMember(out, row.Acronym);
            return;
        case OutputStyle::Csv:
            p = PutDecimal(p, pgn);
            *p++ = ',';
            out.Commit(p);
            AppendCsvField(out, row.Name);
            AppendAcronymField(out, row.Acronym);
            return;
        case OutputStyle::Text: break;
    }
    char* const start = p;
    p = PutPgn(p, row.Pgn);
    if (row.Acronym.empty() && row.Name.empty()) {  // nothing follows the PGN
        out.Commit(p);
        out.Put('\n');
        return;
    }
    while (static_cast<std::size_t>(p - start) < std::min(columns.Pgn, kMaxPgnText)) *p++ = ' ';
    out.Commit(PutText(p, "  "));
    if (columns.Acronym > 0) {
        out.Append(row.Acronym);
        if (row.Name.empty()) {
            out.Put('\n');
            return;
        }
        for (std::size_t n = row.Acronym.size(); n < columns.Acronym; ++n) out.Put(' ');
        out.Append("  ");
    }
    out.Append(row.Name);
    out.Put('\n');
}

}  // namespace varnock::cli
