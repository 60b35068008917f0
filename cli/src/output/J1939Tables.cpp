#include "output/J1939Tables.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "dbc/DbcCatalog.h"
#include "output/Decoded.h"
#include "output/FrameSeconds.h"
#include "text/Escape.h"
#include "varnock/j1939/Name.h"

namespace varnock::cli {

namespace {

struct Column {
    std::string_view Heading;
    bool Right;  // numbers
};

using Cells = std::vector<std::string>;

// The rows under their headings, each column as wide as its widest cell (the
// last one unpadded), two blanks between columns, "-" for an empty cell and no
// blank at a line's end.
void WriteTable(OutputBuffer& out, std::span<const Column> columns,
                const std::vector<Cells>& rows) {
    std::vector<std::size_t> widths(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) widths[i] = columns[i].Heading.size();
    for (const Cells& row : rows) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            widths[i] = std::max(widths[i], std::max<std::size_t>(row[i].size(), 1));
        }
    }
    std::string line;
    const auto write = [&](const auto& texts) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::string_view text = texts[i].empty() ? "-" : std::string_view(texts[i]);
            const bool last = i + 1 == columns.size();
            const std::string padding(last ? 0 : widths[i] - text.size(), ' ');
            if (columns[i].Right) line += padding;
            line += text;
            if (!columns[i].Right) line += padding;
            if (!last) line += "  ";
        }
        line.erase(line.find_last_not_of(' ') + 1);
        line += '\n';
        out.Append(line);
        line.clear();
    };
    std::vector<std::string_view> headings;
    for (const Column& column : columns) headings.push_back(column.Heading);
    write(headings);
    for (const Cells& row : rows) write(row);
}

template <typename Put, typename... Args>
std::string Text(std::size_t room, Put put, Args... args) {
    std::string text(room, '\0');
    text.resize(static_cast<std::size_t>(put(text.data(), args...) - text.data()));
    return text;
}

std::string Number(std::uint64_t value) { return Text(kMaxDecimalText, PutDecimal, value); }

void AppendNumber(OutputBuffer& out, std::uint64_t value) {
    out.Commit(PutDecimal(out.Reserve(kMaxDecimalText), value));
}

// An interface or a time as a JSON member's value.
void AppendJsonMember(OutputBuffer& out, std::string_view key, std::string_view text) {
    out.Append(key);
    AppendJsonStringOrNull(out, text);
}

// A row's first and last times, as written and as `log`'s seconds.
void AppendJsonTimes(OutputBuffer& out, const RowTimes& times) {
    AppendJsonMember(out, ",\"first\":", times.First());
    AppendJsonMember(out, ",\"last\":", times.Last());
    out.Append(",\"first_seconds\":");
    AppendClockSeconds(out, times.FirstClock(), "null");
    out.Append(",\"last_seconds\":");
    AppendClockSeconds(out, times.LastClock(), "null");
}
void AppendCsvTimes(OutputBuffer& out, const RowTimes& times) {
    AppendCsvField(out, times.First());
    out.Put(',');
    AppendCsvField(out, times.Last());
    out.Put(',');
    AppendClockSeconds(out, times.FirstClock(), {});
    out.Put(',');
    AppendClockSeconds(out, times.LastClock(), {});
}

// The last column only with DBC files that name SPNs.
constexpr std::array<Column, 14> kDtcColumns = {{
    {"iface", false},
    {"SA", false},
    {"message", false},
    {"SPN", true},
    {"FMI", true},
    {"OC", true},
    {"CM", true},
    {"messages", true},
    {"first", false},
    {"last", false},
    {"at end", false},
    {"lamps", false},
    {"FMI text", false},
    {"SPN name", false},
}};

// The name DBC files give an SPN; empty without them or a name.
std::string_view SpnName(const dbc::Catalog* spnNames, std::uint32_t spn) {
    return spnNames == nullptr ? std::string_view() : spnNames->SpnName(spn);
}

void WriteDtcTable(OutputBuffer& out, const DtcTable& table,
                   const std::vector<const DtcTable::Row*>& rows, const dbc::Catalog* spnNames) {
    std::vector<Cells> cells;
    cells.reserve(rows.size());
    for (const DtcTable::Row* row : rows) {
        cells.push_back({
            std::string(table.BusName(*row)),
            Text(kMaxAddressText, PutAddress, row->Sa),
            std::string(j1939::DiagnosticMessageName(row->Pgn)),
            Number(row->Spn),
            Number(row->Fmi),
            Number(row->Oc),
            Number(row->Cm),
            Number(row->Messages),
            std::string(row->Times.First()),
            std::string(row->Times.Last()),
            table.ActiveAtEnd(*row) ? "listed" : "gone",
            LampsText(row->Lamps),
            std::string(j1939::FmiText(row->Fmi)),
        });
        if (spnNames != nullptr) cells.back().emplace_back(SpnName(spnNames, row->Spn));
    }
    WriteTable(out, std::span(kDtcColumns).first(kDtcColumns.size() - (spnNames ? 0 : 1)), cells);
}

// The function with its instance and the manufacturer's name of a NAME, or
// their numbers, and a conflict; without a claim, the function of the
// address as a preferred address.
std::string WhoText(const NodeTable::Row& row) {
    if (!row.HasName) {
        const std::string_view preferred = NodeTable::PreferredFunction(row);
        return preferred.empty() ? std::string() : std::string(preferred) + " (preferred address)";
    }
    const j1939::Name& name = row.Name;
    std::string text = j1939::FunctionInstanceName(name);
    const std::string_view maker = j1939::ManufacturerName(name.manufacturer);
    text += ", ";
    text += maker.empty() ? "manufacturer " + Number(name.manufacturer) : std::string(maker);
    if (row.Sa == j1939::kNullAddress) text += ", cannot claim an address";
    if (row.Conflict) text += "; conflict: different NAMEs claimed it";
    return text;
}

constexpr std::array<Column, 9> kNodeColumns = {{
    {"iface", false},
    {"SA", false},
    {"frames", true},
    {"PGNs", true},
    {"claims", true},
    {"first", false},
    {"last", false},
    {"NAME", false},
    {"function, manufacturer", false},
}};

}  // namespace

void WriteDtcs(OutputBuffer& out, OutputStyle style, const DtcTable& table,
               const dbc::Catalog* spnNames) {
    const std::vector<const DtcTable::Row*> rows = table.Sorted();
    if (style == OutputStyle::Text) {
        WriteDtcTable(out, table, rows, spnNames);
        return;
    }
    const bool json = style == OutputStyle::Json;
    if (!json) {
        out.Append(
            "iface,sa,message,spn,spn_name,fmi,fmi_text,oc,cm,messages,first,last,first_seconds,"
            "last_seconds,active_at_end,mil,red_stop,amber_warning,protect\n");
    }
    for (const DtcTable::Row* row : rows) {
        const std::string_view message = j1939::DiagnosticMessageName(row->Pgn);
        if (json) {
            AppendJsonMember(out, "{\"iface\":", table.BusName(*row));
            out.Append(",\"sa\":");
            AppendNumber(out, row->Sa);
            out.Append(",\"message\":\"");
            out.Append(message);
            out.Append("\",\"spn\":");
            AppendNumber(out, row->Spn);
            AppendJsonMember(out, ",\"spn_name\":", SpnName(spnNames, row->Spn));
            out.Append(",\"fmi\":");
            AppendNumber(out, row->Fmi);
            AppendJsonMember(out, ",\"fmi_text\":", j1939::FmiText(row->Fmi));
            out.Append(",\"oc\":");
            AppendNumber(out, row->Oc);
            out.Append(",\"cm\":");
            AppendNumber(out, row->Cm);
            out.Append(",\"messages\":");
            AppendNumber(out, row->Messages);
            AppendJsonTimes(out, row->Times);
            out.Append(table.ActiveAtEnd(*row) ? ",\"active_at_end\":true"
                                               : ",\"active_at_end\":false");
            out.Append(",\"lamps\":");
            AppendLampsJson(out, row->Lamps);
            out.Append("}\n");
            continue;
        }
        AppendCsvField(out, table.BusName(*row));
        out.Put(',');
        AppendNumber(out, row->Sa);
        out.Put(',');
        out.Append(message);
        out.Put(',');
        AppendNumber(out, row->Spn);
        out.Put(',');
        AppendCsvField(out, SpnName(spnNames, row->Spn));
        out.Put(',');
        AppendNumber(out, row->Fmi);
        out.Put(',');
        AppendCsvField(out, j1939::FmiText(row->Fmi));
        for (const std::uint64_t value :
             {std::uint64_t{row->Oc}, std::uint64_t{row->Cm}, row->Messages}) {
            out.Put(',');
            AppendNumber(out, value);
        }
        out.Put(',');
        AppendCsvTimes(out, row->Times);
        out.Append(table.ActiveAtEnd(*row) ? ",true" : ",false");
        for (const j1939::Lamp lamp :
             {row->Lamps.mil, row->Lamps.redStop, row->Lamps.amberWarning, row->Lamps.protect}) {
            out.Put(',');
            out.Append(j1939::LampText(lamp));
        }
        out.Put('\n');
    }
}

void WriteNodes(OutputBuffer& out, OutputStyle style, const NodeTable& table) {
    const std::vector<const NodeTable::Row*> rows = table.Sorted();
    if (style == OutputStyle::Text) {
        std::vector<Cells> cells;
        cells.reserve(rows.size());
        for (const NodeTable::Row* row : rows) {
            cells.push_back({
                std::string(table.BusName(*row)),
                Text(kMaxAddressText, PutAddress, row->Sa),
                Number(row->Frames),
                Number(row->Pgns),
                Number(row->Claims),
                std::string(row->Times.First()),
                std::string(row->Times.Last()),
                row->HasName ? NameHex(row->Name) : std::string(),
                WhoText(*row),
            });
        }
        WriteTable(out, kNodeColumns, cells);
        return;
    }
    const bool json = style == OutputStyle::Json;
    if (!json) {
        out.Append("iface,sa,frames,pgns,first,last,first_seconds,last_seconds,claims,");
        out.Append(kNameCsvColumns);
        out.Append(",cannot_claim,preferred_function,conflict\n");
    }
    for (const NodeTable::Row* row : rows) {
        const j1939::Name* name = row->HasName ? &row->Name : nullptr;
        const bool cannotClaim = name != nullptr && row->Sa == j1939::kNullAddress;
        if (json) {
            AppendJsonMember(out, "{\"iface\":", table.BusName(*row));
            out.Append(",\"sa\":");
            AppendNumber(out, row->Sa);
            out.Append(",\"frames\":");
            AppendNumber(out, row->Frames);
            out.Append(",\"pgns\":");
            AppendNumber(out, row->Pgns);
            AppendJsonTimes(out, row->Times);
            out.Append(",\"claims\":");
            AppendNumber(out, row->Claims);
            out.Put(',');
            AppendNameJsonMembers(out, name);
            out.Append(cannotClaim ? ",\"cannot_claim\":true" : ",\"cannot_claim\":false");
            AppendJsonMember(out, ",\"preferred_function\":", NodeTable::PreferredFunction(*row));
            out.Append(row->Conflict ? ",\"conflict\":true}\n" : ",\"conflict\":false}\n");
            continue;
        }
        AppendCsvField(out, table.BusName(*row));
        for (const std::uint64_t value :
             {std::uint64_t{row->Sa}, row->Frames, std::uint64_t{row->Pgns}}) {
            out.Put(',');
            AppendNumber(out, value);
        }
        out.Put(',');
        AppendCsvTimes(out, row->Times);
        out.Put(',');
        AppendNumber(out, row->Claims);
        out.Put(',');
        AppendNameCsvFields(out, name);
        out.Append(cannotClaim ? ",true," : ",false,");
        AppendCsvField(out, NodeTable::PreferredFunction(*row));
        out.Append(row->Conflict ? ",true\n" : ",false\n");
    }
}

}  // namespace varnock::cli
