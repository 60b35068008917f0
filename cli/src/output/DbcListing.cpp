#include "output/DbcListing.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dbc/SignalText.h"
#include "text/Escape.h"

namespace varnock::cli {

namespace {

using dbc::Message;
using dbc::Signal;

// A field of a row: its text, and how JSON writes it.
enum class Kind : std::uint8_t { Text, Number, Bool };
struct Field {
    std::string Text;
    Kind Type = Kind::Text;
    bool Null = false;  // JSON null, an empty CSV field, "-" in the table
};

Field Str(std::string_view text) { return {std::string(text), Kind::Text, text.empty()}; }
Field Num(std::string text) { return {std::move(text), Kind::Number, false}; }
Field Num(std::uint64_t value) { return Num(std::to_string(value)); }
Field Bool(bool value) { return {value ? "true" : "false", Kind::Bool, false}; }
Field Null(Kind kind) { return {{}, kind, true}; }

std::string IdText(const Message& m) {
    return m.Extended ? fmt::format("{:08X}", m.Id) : fmt::format("{:03X}", m.Id);
}

// A number of the file; null when it is beyond a double's range.
Field NumberField(const dbc::Number& n) {
    if (!std::isfinite(n.Value)) return {{}, Kind::Number, true};
    char text[dbc::kMaxNumberText];
    return {std::string(text, static_cast<std::size_t>(dbc::PutNumber(text, n) - text)),
            Kind::Number, false};
}
Field NumberField(double value) {
    dbc::Number n;
    n.Value = value;
    return NumberField(n);
}

std::size_t Width(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Rows made by `rows(emit)`, which calls emit(std::vector<Field>) for each:
// JSON and CSV at once; a text table made twice, once for the widths of
// its columns and once to write it, so that no row is kept.
template <typename Rows>
void WriteTable(OutputBuffer& out, OutputStyle style, const std::vector<std::string_view>& keys,
                Rows rows) {
    if (style == OutputStyle::Json) {
        rows([&](const std::vector<Field>& row) {
            out.Put('{');
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i > 0) out.Put(',');
                out.Put('"');
                out.Append(keys[i]);
                out.Append("\":");
                const Field& f = row[i];
                if (f.Null) {
                    out.Append("null");
                } else if (f.Type == Kind::Text) {
                    AppendJsonString(out, f.Text);
                } else {
                    out.Append(f.Text);
                }
            }
            out.Append("}\n");
        });
        return;
    }
    if (style == OutputStyle::Csv) {
        out.Append(fmt::format("{}\n", fmt::join(keys, ",")));
        rows([&](const std::vector<Field>& row) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i > 0) out.Put(',');
                AppendCsvField(out, row[i].Text);
            }
            out.Put('\n');
        });
        return;
    }
    // Text: columns two blanks apart, numbers to the right, the last column
    // unpadded, under the keys.
    std::vector<std::size_t> widths(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) widths[i] = Width(keys[i]);
    rows([&](const std::vector<Field>& row) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].Null ? 1 : Width(row[i].Text));
        }
    });
    std::string text;
    const auto line = [&](const std::vector<Field>& row) {
        text.clear();
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string_view shown = row[i].Null ? std::string_view("-") : row[i].Text;
            const std::size_t pad = widths[i] - Width(shown);
            const bool right = row[i].Type == Kind::Number;
            if (i > 0) text += "  ";
            if (right) text.append(pad, ' ');
            text += shown;
            if (!right && i + 1 < row.size()) text.append(pad, ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out.Append(text);
        out.Put('\n');
    };
    std::vector<Field> heading;
    for (const std::string_view key : keys) heading.push_back(Str(key));
    line(heading);
    rows(line);
}

std::string MuxText(const Signal& s) {
    if (s.MuxValue < 0) return s.IsMultiplexor ? "M" : "";
    return fmt::format("m{}{}", s.MuxValue, s.IsMultiplexor ? "M" : "");
}

}  // namespace

void WriteDbcMessages(OutputBuffer& out, OutputStyle style, const dbc::Catalog& catalog) {
    const std::vector<std::string_view> keys =
        style == OutputStyle::Text
            ? std::vector<std::string_view>{"ID",  "J1939",   "PGN",   "NAME",
                                            "LEN", "SIGNALS", "SENDER"}
            : std::vector<std::string_view>{"id",  "j1939",   "pgn",   "name",
                                            "len", "signals", "sender"};
    WriteTable(out, style, keys, [&](const auto& emit) {
        for (const Message* m : catalog.Messages()) {
            Field pgn = m->J1939 ? Num(m->Pgn) : Null(Kind::Number);
            if (m->J1939 && style == OutputStyle::Text) {
                pgn.Text = fmt::format("{} (0x{:04X})", m->Pgn, m->Pgn);
                pgn.Type = Kind::Text;
            }
            Field j1939 = Bool(m->J1939);
            if (style == OutputStyle::Text) j1939 = m->J1939 ? Str("j1939") : Null(Kind::Text);
            emit({Str(IdText(*m)), j1939, pgn, Str(m->Name), Num(m->Length), Num(m->Signals.size()),
                  Str(m->Sender)});
        }
    });
}

void WriteDbcSignals(OutputBuffer& out, OutputStyle style, const dbc::Catalog& catalog) {
    const bool text = style == OutputStyle::Text;
    std::vector<std::string_view> keys = {
        "message", "id",     "signal", "long_name", "start", "length", "order", "signed", "type",
        "factor",  "offset", "min",    "max",       "unit",  "spn",    "mux",   "values"};
    if (text) {
        keys = {"MESSAGE", "SIGNAL", "LAYOUT", "TYPE", "FACTOR", "OFFSET",   "MIN",
                "MAX",     "UNIT",   "SPN",    "MUX",  "VALUES", "LONG NAME"};
    }
    WriteTable(out, style, keys, [&](const auto& emit) {
        for (const Message* m : catalog.Messages()) {
            for (const Signal& s : m->Signals) {
                const std::string type = s.Type == dbc::ValueType::Float32   ? "float32"
                                         : s.Type == dbc::ValueType::Float64 ? "float64"
                                         : s.Type == dbc::ValueType::Bytes   ? "bytes"
                                                                             : "integer";
                const Field spn = s.Spn == dbc::kNoSpn ? Null(Kind::Number)
                                                       : Num(static_cast<std::uint64_t>(s.Spn));
                const std::string mux = MuxText(s);
                if (text) {
                    emit({Str(m->Name), Str(s.Name),
                          Str(fmt::format("{}|{}@{}{}", s.StartBit, s.Length,
                                          s.Order == dbc::ByteOrder::Little ? 1 : 0,
                                          s.Signed ? '-' : '+')),
                          Str(type), NumberField(s.Factor), NumberField(s.Offset),
                          NumberField(s.Minimum), NumberField(s.Maximum), Str(s.Unit), spn,
                          Str(mux), Num(s.Values.size()), Str(s.LongName)});
                    continue;
                }
                emit({Str(m->Name), Str(IdText(*m)), Str(s.Name), Str(s.LongName), Num(s.StartBit),
                      Num(s.Length), Str(s.Order == dbc::ByteOrder::Little ? "little" : "big"),
                      Bool(s.Signed), Str(type), NumberField(s.Factor), NumberField(s.Offset),
                      NumberField(s.Minimum), NumberField(s.Maximum), Str(s.Unit), spn, Str(mux),
                      Num(s.Values.size())});
            }
        }
    });
}

}  // namespace varnock::cli
