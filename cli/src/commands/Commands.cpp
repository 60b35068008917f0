#include "commands/Commands.h"

#include <fmt/format.h>

#include "commands/Arguments.h"
#include "text/Messages.h"

namespace varnock::cli {

void AddStyleFlags(CLI::App& subcommand, StyleFlags& flags) {
    CLI::Option* json = subcommand.add_flag("--json", flags.Json, "Write JSON Lines");
    CLI::Option* csv =
        subcommand.add_flag("--csv", flags.Csv, "Write CSV (RFC 4180) with a header row");
    json->excludes(csv);
}

void AddLogOptions(CLI::App& subcommand, LogOptions& options) {
    subcommand
        .add_option("FILE", options.Files,
                    "CAN logs to read; standard input when none is given, or for -")
        ->type_name("");
    const auto filter = [&](const std::string& name, std::vector<std::string>& values,
                            const std::string& description) {
        subcommand.add_option(name, values, description)
            ->allow_extra_args(false)
            ->type_name(name == "--pgn" ? "PGN" : "ADDRESS")
            ->group(
                "Filters (each repeatable; a frame matches any value of an option, and every "
                "option given)");
    };
    filter("--pgn", options.Pgns, "Keep frames of this PGN");
    filter("--sa", options.Sources, "Keep frames from this source address");
    filter("--da", options.Destinations,
           "Keep PDU1 frames to this destination address; 255, or global, keeps every frame "
           "that goes to all: PDU1 frames to 255 and every PDU2 frame");
    subcommand.add_flag("--strict", options.Strict,
                        "Report each non-empty line that is no frame, comment or header of a "
                        "known format as FILE:LINE: reason, and exit with status 1");
    subcommand.add_flag("--no-progress", options.NoProgress,
                        "Show no progress line (otherwise shown on a terminal for files over "
                        "64 MiB)");
}

bool ReadFilter(const LogOptions& options, FrameFilter& filter) {
    bool ok = true;
    for (const std::string& text : options.Pgns) {
        const ArgumentValue pgn = ReadNumber("--pgn", text, 262143);
        if (!pgn) {
            Complain(pgn.Problem);
            ok = false;
            continue;
        }
        const std::string problem = Pdu1LowByteProblem(static_cast<std::int32_t>(pgn.Value));
        if (!problem.empty()) {
            Complain(fmt::format("--pgn: {}", problem));
            ok = false;
            continue;
        }
        filter.AddPgn(static_cast<std::int32_t>(pgn.Value));
    }
    for (const std::string& text : options.Sources) {
        const ArgumentValue address = ReadNumber("--sa", text, 255);
        if (address) {
            filter.AddSourceAddress(static_cast<std::uint8_t>(address.Value));
        } else {
            Complain(address.Problem);
            ok = false;
        }
    }
    for (const std::string& text : options.Destinations) {
        if (text == "global") {
            filter.AddDestinationAddress(FrameFilter::kGlobalAddress);
            continue;
        }
        const ArgumentValue address = ReadNumber("--da", text, 255);
        if (address) {
            filter.AddDestinationAddress(static_cast<std::uint8_t>(address.Value));
        } else {
            Complain(address.Problem + ", or global");
            ok = false;
        }
    }
    return ok;
}

InputSettings ReadInputSettings(const LogOptions& options) {
    InputSettings settings;
    settings.Strict = options.Strict;
    settings.Progress = !options.NoProgress;
    return settings;
}

}  // namespace varnock::cli
