// The page's overview and tables.

#include <array>
#include <chrono>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "output/J1939Tables.h"
#include "output/SummaryWriter.h"
#include "platform/Platform.h"
#include "report/PageParts.h"
#include "varnock/Version.h"
#include "varnock/j1939/PgnAcronyms.h"

namespace varnock::cli::report {

namespace {

std::string_view FormatName(LogFormat format) noexcept {
    switch (format) {
        case LogFormat::CandumpLog: return "candump log";
        case LogFormat::CandumpScreen: return "candump";
        case LogFormat::CandumpOld: return "candump (old form)";
        case LogFormat::PcanTrc: return "PCAN-View TRC";
        case LogFormat::VectorAsc: return "Vector ASC";
        case LogFormat::BareId: return "identifiers";
        case LogFormat::None: break;
    }
    return "";
}

// What an input's file is: its size and whether it is a BLF log or
// gzip-compressed, from its first bytes. Standard input is not looked at.
struct FileFacts {
    bool Known = false;
    std::uint64_t Size = 0;
    std::string_view Container;  // "BLF", "gzip" or empty
};

FileFacts Probe(const std::string& name) {
    FileFacts facts;
    if (name == "-") return facts;
    const int fd = platform::OpenForReading(name);
    if (fd < 0) return facts;
    const platform::FileStatus status = platform::Status(fd);
    if (status.known && status.regular) {
        facts.Known = true;
        facts.Size = status.size;
        std::array<char, 8> head{};
        std::size_t got = 0;
        while (got < head.size()) {
            const std::ptrdiff_t n = platform::Read(fd, head.data() + got, head.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        const std::string_view start(head.data(), got);
        if (start.starts_with("LOGG")) facts.Container = "BLF";
        // MDF's identification: "MDF     " finalized, "UnFinMF " not yet.
        if (start == "MDF     " || start == "UnFinMF ") facts.Container = "MF4";
        if (got >= 2 && head[0] == '\x1f' && head[1] == '\x8b') facts.Container = "gzip";
    }
    platform::Close(fd);
    return facts;
}

// The rows a writer made, one JSON object a line, as the members of an
// array, up to kMaxTableBytes; the rows left out after `name`_left_out.
void WriteRows(Json& json, std::string_view name, const std::string& lines) {
    json.Key(name).Open('[');
    std::size_t at = 0;
    std::size_t written = 0;
    std::uint64_t leftOut = 0;
    while (at < lines.size()) {
        std::size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        const std::string_view row(lines.data() + at, end - at);
        if (!row.empty()) {
            // The rows up to the first that does not fit: the page's are the first.
            if (leftOut != 0 || written + row.size() > kMaxTableBytes) {
                ++leftOut;
            } else {
                json.Raw(row);
                written += row.size() + 1;
            }
        }
        at = end + 1;
    }
    json.Close(']');
    json.Key(std::string(name) + "_left_out").Number(leftOut);
}

std::string_view KindName(std::size_t kind) noexcept {
    constexpr std::array<std::string_view, 3> kNames = {"BAM", "RTS/CTS", "ETP"};
    return kNames[kind];
}

}  // namespace

std::string WallClockText(double time) {
    // Before 1973, or beyond the year 9999: seconds from some start.
    if (!(time >= 1e8 && time < 253402300800.0)) return {};
    namespace chrono = std::chrono;
    const double whole = std::floor(time);
    auto millis = static_cast<int>(std::floor((time - whole) * 1000));
    if (millis > 999) millis = 999;
    const chrono::sys_seconds instant{chrono::seconds(static_cast<std::int64_t>(whole))};
    const chrono::sys_days day = chrono::floor<chrono::days>(instant);
    const chrono::year_month_day date{day};
    const chrono::hh_mm_ss<chrono::seconds> clock{instant - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} UTC",
                       static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count(), millis);
}

void WriteOverview(Json& json, ReportPass& pass, const PageSettings& settings,
                   const dbc::Catalog* catalog) {
    json.Key("version").String(kVersion);
    json.Key("command").String(settings.CommandLine);

    json.Key("inputs").Open('[');
    for (const ReportPass::InputFacts& input : pass.Inputs()) {
        const FileFacts file = Probe(input.Name);
        std::string formats(file.Container);
        for (unsigned f = 1; f < 32; ++f) {
            if ((input.Formats & (1u << f)) == 0) continue;
            const std::string_view name = FormatName(static_cast<LogFormat>(f));
            // A binary log's frames come as lines of candump's log format.
            const bool binary = file.Container == "BLF" || file.Container == "MF4";
            if (name.empty() || (binary && f == 1)) continue;
            if (!formats.empty()) formats += file.Container == "gzip" ? " of " : ", ";
            formats += name;
        }
        json.Open('{');
        json.Key("name").String(input.Name == "-" ? "standard input" : input.Name);
        json.Key("format").StringOrNull(formats);
        json.Key("size");
        if (file.Known) {
            json.Number(file.Size);
        } else {
            json.Null();
        }
        json.Key("lines").Number(input.Lines);
        json.Key("frames").Number(input.Frames);
        json.Close('}');
    }
    json.Close(']');

    const TimeGrid& grid = pass.Grid();
    const ReportPass::Counts& counts = pass.Totals();
    json.Key("times").Open('{');
    if (grid.Started()) {
        json.Key("origin").Number(grid.Origin());
        json.Key("first").Number(grid.First());
        json.Key("last").Number(grid.Last());
        json.Key("first_text").StringOrNull(WallClockText(grid.First()));
        json.Key("last_text").StringOrNull(WallClockText(grid.Last()));
    } else {
        json.Key("origin").Null();
    }
    json.Key("as_written").Bool(counts.TimesAsWritten);
    json.Close('}');

    json.Key("counts").Open('{');
    json.Key("lines").Number(counts.Lines);
    json.Key("frames").Number(counts.Frames);
    json.Key("frames_11bit").Number(counts.Standard);
    json.Key("frames_29bit").Number(counts.Extended);
    json.Key("error_frames").Number(counts.ErrorFrames);
    json.Key("remote_frames").Number(counts.Remote);
    json.Key("fd_frames").Number(counts.Fd);
    json.Key("frames_without_time").Number(counts.Untimed);
    json.Key("lines_refused").Number(counts.Refused);
    json.Key("comments").Number(counts.Comments);
    json.Key("headers").Number(counts.Headers);
    std::uint64_t incomplete = 0;
    for (const TransportTally::Kind& kind : pass.Transport().Kinds()) incomplete += kind.Incomplete;
    json.Key("transport_incomplete").Number(incomplete);
    json.Close('}');

    json.Key("dbc");
    SignalSeries* const signals = pass.Signals();
    if (catalog == nullptr || signals == nullptr) {
        json.Null();
        return;
    }
    json.Open('{');
    json.Key("files").Open('[');
    for (const std::string& file : settings.DbcFiles) json.String(file);
    json.Close(']');
    json.Key("messages").Number(std::uint64_t{catalog->Messages().size()});
    json.Key("matched").Number(std::uint64_t{signals->MessagesMatched()});
    json.Key("not_matched")
        .Number(std::uint64_t{catalog->Messages().size() - signals->MessagesMatched()});
    json.Key("frames_29bit_unmatched").Number(signals->UnmatchedJ1939());
    json.Key("frames_11bit_unmatched").Number(signals->Unmatched11Bit());
    json.Key("signals_selected").Number(std::uint64_t{signals->SelectedSignals()});
    json.Key("signals_chosen").Bool(settings.SignalsChosen);
    json.Key("samples_dropped").Number(signals->DroppedSamples());
    json.Key("values_beyond_data").Number(signals->SignalsBeyondData());
    json.Close('}');
}

void WriteTables(Json& json, ReportPass& pass, std::span<const SummaryBuilder::Row* const> rows,
                 const PgnNameTable& names) {
    std::string lines;
    {
        OutputBuffer out(lines);
        WriteSummary(out, OutputStyle::Json, pass.Summary(), rows, names);
        out.Flush();
    }
    WriteRows(json, "summary", lines);
    // The PGNs' acronyms, row by row, which summary's rows do not hold.
    json.Key("summary_acronyms").Open('[');
    for (std::size_t i = 0; i < rows.size(); ++i) {
        json.StringOrNull(j1939::PgnAcronym(static_cast<std::uint32_t>(rows[i]->Pgn())));
    }
    json.Close(']');
    lines.clear();
    {
        OutputBuffer out(lines);
        WriteNodes(out, OutputStyle::Json, pass.Nodes());
        out.Flush();
    }
    WriteRows(json, "nodes", lines);
    json.Key("nodes_untracked_frames").Number(pass.Nodes().UntrackedFrames());
    lines.clear();
    {
        OutputBuffer out(lines);
        WriteDtcs(out, OutputStyle::Json, pass.Dtcs());
        out.Flush();
    }
    WriteRows(json, "dtcs", lines);
    json.Key("dtcs_dropped").Number(pass.Dtcs().Dropped());

    const TransportTally& tally = pass.Transport();
    json.Key("transport").Open('{');
    json.Key("kinds").Open('[');
    for (std::size_t i = 0; i < tally.Kinds().size(); ++i) {
        json.Open('{');
        json.Key("kind").String(KindName(i));
        json.Key("complete").Number(tally.Kinds()[i].Complete);
        json.Key("incomplete").Number(tally.Kinds()[i].Incomplete);
        json.Close('}');
    }
    json.Close(']');
    json.Key("reasons").Open('[');
    for (const TransportTally::Reason& reason : tally.Reasons()) {
        json.Open('{');
        json.Key("kind").String(KindName(static_cast<std::size_t>(reason.Kind) - 1));
        json.Key("reason").String(reason.Text);
        json.Key("sessions").Number(reason.Count);
        json.Close('}');
    }
    json.Close(']');
    json.Key("other_reasons").Number(tally.OtherReasons());
    json.Key("stray_packets").Number(pass.Reassembler().StrayPackets());
    json.Close('}');
}

}  // namespace varnock::cli::report
