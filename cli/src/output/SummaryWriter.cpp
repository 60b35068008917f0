#include "output/SummaryWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "output/Decoded.h"
#include "output/FrameSeconds.h"
#include "text/Escape.h"
#include "varnock/J1939.h"

namespace varnock::cli {

namespace {

using Row = SummaryBuilder::Row;

struct Cells {
    std::string Pgn;
    std::string Source;
    std::string Frames;
    std::string Incomplete;
    std::string Period;  // the mean; empty when unknown, as the shortest and longest
    std::string Shortest;
    std::string Longest;
    std::string Back;
    std::string Destinations;
};

// Seconds as milliseconds with 3 decimals.
std::string Ms(double seconds) {
    std::array<char, 330> text{};  // any double in fixed notation
    const auto end = std::to_chars(text.data(), text.data() + text.size(), seconds * 1000.0,
                                   std::chars_format::fixed, 3)
                         .ptr;
    return std::string(text.data(), end);
}

struct PeriodTexts {
    std::string Mean;  // all three empty when there is no interval
    std::string Shortest;
    std::string Longest;
};

PeriodTexts PeriodsMs(const Row& row) {
    const Periods& p = row.Done;
    if (p.Forward == 0) return {};
    return {Ms(p.Sum / static_cast<double>(p.Forward)), Ms(p.Min), Ms(p.Max)};
}

template <typename Put, typename... Args>
std::string Text(std::size_t room, Put put, Args... args) {
    std::string text(room, '\0');
    text.resize(static_cast<std::size_t>(put(text.data(), args...) - text.data()));
    return text;
}

Cells TextCells(const Row& row) {
    Cells cells;
    cells.Pgn = Text(kMaxPgnText, PutPgn, row.Pgn());
    cells.Source = Text(kMaxAddressText, PutAddress, row.SourceAddress());
    cells.Frames = Text(kMaxDecimalText, PutDecimal, row.Frames);
    cells.Incomplete = Text(kMaxDecimalText, PutDecimal, row.Incomplete);
    PeriodTexts periods = PeriodsMs(row);
    cells.Period = std::move(periods.Mean);
    cells.Shortest = std::move(periods.Shortest);
    cells.Longest = std::move(periods.Longest);
    cells.Back = Text(kMaxDecimalText, PutDecimal, row.Done.Back);
    // A PDU2 PGN goes to all, unless a connection carried it to one.
    if (!IsPdu1Format((row.Pgn() >> 8) & 0xFF) && row.Destinations.none()) {
        cells.Destinations = "global";
    }
    for (std::size_t a = 0; a < 256; ++a) {
        if (!row.Destinations.test(a)) continue;
        if (!cells.Destinations.empty()) cells.Destinations += ", ";
        cells.Destinations += Text(kMaxAddressText, PutAddress, static_cast<std::uint8_t>(a));
    }
    return cells;
}

}  // namespace

void WriteSummary(OutputBuffer& out, OutputStyle style, const SummaryBuilder& summary,
                  std::span<const Row* const> rows, const PgnNameTable& names) {
    // The destination addresses seen, in decimal, for JSON and CSV.
    const auto appendDestinations = [&out](const Row& row, char separator) {
        bool first = true;
        for (std::size_t a = 0; a < row.Destinations.size(); ++a) {
            if (!row.Destinations.test(a)) continue;
            if (!first) out.Put(separator);
            out.Commit(PutDecimal(out.Reserve(kMaxDecimalText), a));
            first = false;
        }
    };
    // A number, or `none` when it is unknown.
    const auto appendNumber = [&out](std::string_view text, std::string_view none) {
        out.Append(text.empty() ? none : text);
    };
    switch (style) {
        case OutputStyle::Json:
            for (const Row* row : rows) {
                out.Append("{\"iface\":");
                AppendJsonStringOrNull(out, summary.BusName(*row));
                char* p = out.Reserve(128);
                p = PutText(p, ",\"pgn\":");
                p = PutDecimal(p, static_cast<std::uint32_t>(row->Pgn()));
                p = PutText(p, ",\"sa\":");
                p = PutDecimal(p, row->SourceAddress());
                p = PutText(p, ",\"transport\":\"");
                p = PutText(p, TransportKey(row->Transport()));
                p = PutText(p, "\",\"frames\":");
                p = PutDecimal(p, row->Frames);
                p = PutText(p, ",\"incomplete\":");
                p = PutDecimal(p, row->Incomplete);
                p = PutText(p, ",\"name\":");
                out.Commit(p);
                AppendJsonStringOrNull(out, names.Lookup(row->Pgn()));
                out.Append(",\"das\":[");
                appendDestinations(*row, ',');
                out.Append("],\"first\":");
                AppendJsonStringOrNull(out, row->Times.First());
                out.Append(",\"last\":");
                AppendJsonStringOrNull(out, row->Times.Last());
                out.Append(",\"first_seconds\":");
                AppendClockSeconds(out, row->Times.FirstClock(), "null");
                out.Append(",\"last_seconds\":");
                AppendClockSeconds(out, row->Times.LastClock(), "null");
                const PeriodTexts periods = PeriodsMs(*row);
                out.Append(",\"period_ms\":");
                appendNumber(periods.Mean, "null");
                out.Append(",\"period_min_ms\":");
                appendNumber(periods.Shortest, "null");
                out.Append(",\"period_max_ms\":");
                appendNumber(periods.Longest, "null");
                out.Append(",\"went_back\":");
                out.Commit(PutDecimal(out.Reserve(kMaxDecimalText), row->Done.Back));
                out.Append("}\n");
            }
            return;
        case OutputStyle::Csv:
            out.Append(
                "iface,pgn,sa,transport,frames,incomplete,name,das,first,last,first_seconds,"
                "last_seconds,period_ms,period_min_ms,period_max_ms,went_back\n");
            for (const Row* row : rows) {
                AppendCsvField(out, summary.BusName(*row));
                out.Put(',');
                char* p = out.Reserve(128);
                p = PutDecimal(p, static_cast<std::uint32_t>(row->Pgn()));
                *p++ = ',';
                p = PutDecimal(p, row->SourceAddress());
                *p++ = ',';
                p = PutText(p, TransportKey(row->Transport()));
                *p++ = ',';
                p = PutDecimal(p, row->Frames);
                *p++ = ',';
                p = PutDecimal(p, row->Incomplete);
                *p++ = ',';
                out.Commit(p);
                AppendCsvField(out, names.Lookup(row->Pgn()));
                out.Put(',');
                appendDestinations(*row, ' ');
                out.Put(',');
                AppendCsvField(out, row->Times.First());
                out.Put(',');
                AppendCsvField(out, row->Times.Last());
                out.Put(',');
                AppendClockSeconds(out, row->Times.FirstClock(), {});
                out.Put(',');
                AppendClockSeconds(out, row->Times.LastClock(), {});
                const PeriodTexts periods = PeriodsMs(*row);
                for (const std::string* text :
                     {&periods.Mean, &periods.Shortest, &periods.Longest}) {
                    out.Put(',');
                    out.Append(*text);
                }
                out.Put(',');
                out.Commit(PutDecimal(out.Reserve(kMaxDecimalText), row->Done.Back));
                out.Put('\n');
            }
            return;
        case OutputStyle::Text: break;
    }

    // An aligned table: numbers to the right, texts to the left, the name last.
    constexpr std::size_t kColumns = 13;
    constexpr std::array<std::string_view, kColumns> kHeadings = {
        "iface",  "PGN",    "SA",   "transport", "frames", "incomplete", "period ms",
        "min ms", "max ms", "back", "first",     "last",   "DA"};
    constexpr std::array<bool, kColumns> kRight = {false, false, false, false, true,  true, true,
                                                   true,  true,  true,  false, false, false};
    // The cells are made twice, for the widths and for the lines, rather than
    // kept: a row's cells take more memory than the row.
    std::array<std::size_t, kColumns> widths{};
    for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = kHeadings[i].size();
    // A cell's text: "-" for an empty one.
    const auto texts = [&summary](const Cells& c, const Row& row) {
        return std::array<std::string_view, kColumns>{summary.BusName(row),
                                                      c.Pgn,
                                                      c.Source,
                                                      TransportKey(row.Transport()),
                                                      c.Frames,
                                                      c.Incomplete,
                                                      c.Period,
                                                      c.Shortest,
                                                      c.Longest,
                                                      c.Back,
                                                      row.Times.First(),
                                                      row.Times.Last(),
                                                      c.Destinations};
    };
    for (const Row* row : rows) {
        const Cells c = TextCells(*row);
        const auto rowTexts = texts(c, *row);
        for (std::size_t i = 0; i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], std::max<std::size_t>(rowTexts[i].size(), 1));
        }
    }
    std::string line;
    const auto finish = [&](const std::array<std::string_view, kColumns>& rowTexts,
                            std::string_view name) {
        for (std::size_t i = 0; i < widths.size(); ++i) {
            std::string_view text = rowTexts[i];
            if (text.empty()) text = "-";
            const std::string padding(widths[i] - text.size(), ' ');
            if (kRight[i]) line += padding;
            line += text;
            if (!kRight[i]) line += padding;
            line += "  ";
        }
        line += name;
        line.erase(line.find_last_not_of(' ') + 1);
        line += '\n';
        out.Append(line);
        line.clear();
    };
    finish(kHeadings, "name");
    for (const Row* row : rows) finish(texts(TextCells(*row), *row), names.Lookup(row->Pgn()));
}

}  // namespace varnock::cli
