#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "analysis/ReportPass.h"
#include "commands/Commands.h"
#include "commands/LogRun.h"
#include "platform/Platform.h"
#include "report/Page.h"

namespace varnock::cli {

namespace {

constexpr std::uint32_t kMaxBitRate = 10'000'000;

// "250k", "500000", "1M": bits per second; 0 when it is none.
std::uint32_t ReadRate(std::string_view text) {
    std::uint32_t scale = 1;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) {
        scale = 1000;
        text.remove_suffix(1);
    } else if (!text.empty() && text.back() == 'M') {
        scale = 1'000'000;
        text.remove_suffix(1);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) return 0;
    value *= scale;
    return value <= kMaxBitRate ? static_cast<std::uint32_t>(value) : 0;
}

// A word of the command line as a shell reads it back.
std::string Quoted(std::string_view word) {
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789_./=:,+-@%") == std::string_view::npos;
    if (plain) return std::string(word);
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

class ReportCommand final : public Command {
public:
    ReportCommand(CLI::App& app, std::vector<std::string> arguments)
        : Command(app, "report",
                  "Write one self-contained HTML page that shows CAN logs: an overview, bus "
                  "load, traffic, nodes, faults, transport and, with DBC files, signal charts "
                  "on one time axis"),
          arguments_(std::move(arguments)) {
        Subcommand()
            .add_option("--dbc", dbcFiles_,
                        "A DBC file (repeatable) whose signals are plotted; a later file's "
                        "message replaces an earlier one's of the same PGN or identifier")
            ->allow_extra_args(false)
            ->type_name("FILE");
        Subcommand()
            .add_option("--signal", patterns_.Signals,
                        "Plot only signals whose name or long name matches (repeatable; shell "
                        "wildcards * ? [...])")
            ->allow_extra_args(false)
            ->type_name("NAME");
        Subcommand()
            .add_option("--message", patterns_.Messages,
                        "Plot only signals of messages whose name matches (repeatable; shell "
                        "wildcards)")
            ->allow_extra_args(false)
            ->type_name("NAME");
        Subcommand()
            .add_option("--bitrate", rates_,
                        "The bus's bit rate for the load: 250k (default), 500k, 1M or bits per "
                        "second; IFACE=RATE for one interface (repeatable)")
            ->allow_extra_args(false)
            ->type_name("RATE");
        Subcommand()
            .add_option("-o,--output", output_,
                        "Write the page to FILE (through a temporary file beside it, renamed "
                        "when the page is whole; a device or named pipe is written to as it "
                        "is) rather than to standard output")
            ->allow_extra_args(false)
            ->type_name("FILE");
        AddLogOptions(Subcommand(), options_);
        Subcommand().footer(
            "The page reads the logs once, in memory that does not grow with their length: "
            "each timeline, each bus's load and each signal's series is kept in at most 2048 "
            "buckets of time (first, smallest, largest and last value of a signal in each), "
            "which are made wider as the log goes on, and the page stays under 10 MB. The "
            "load counts each frame's bits on the wire with its stuff bits and interframe "
            "space. Without --signal and --message every signal of the DBC files that the "
            "logs carry is plotted, and those whose value never changes are listed. "
            "Transport anomalies are counted on standard error, and named as FILE:LINE: reason "
            "with --strict (see log --help), the exit status unchanged.");
    }

    int Run() override {
        return LogRun::Execute(options_, dbcFiles_, DbcUse::IfGiven, [this](LogRun& run) {
            BitRates rates;
            for (const std::string& text : rates_) {
                const std::size_t equals = text.find('=');
                const std::string_view rate = equals == std::string::npos
                                                  ? std::string_view(text)
                                                  : std::string_view(text).substr(equals + 1);
                const std::uint32_t value = ReadRate(rate);
                if (value == 0) {
                    return RunEnd{kExitUsage,
                                  {fmt::format("--bitrate: '{}' is no bit rate (such as 250k, "
                                               "500k, 1M or 125000, at most 10M), or "
                                               "IFACE=RATE",
                                               text)}};
                }
                if (equals == std::string::npos) {
                    rates.Default = value;
                } else {
                    rates.ByName.emplace_back(text.substr(0, equals), value);
                }
            }
            const bool chosen = !patterns_.Signals.empty() || !patterns_.Messages.empty();
            if (chosen && !run.HasDbc()) {
                return RunEnd{kExitUsage, {"--signal and --message choose signals of --dbc files"}};
            }
            const dbc::Catalog* const catalog = run.HasDbc() ? &run.Catalog() : nullptr;
            // With --strict, the transport anomalies are named as they come,
            // among the lines no format knows: in the order of the log, on one
            // thread.
            ReportPass pass(run.Filter(), std::move(rates), catalog, patterns_, !options_.Strict);
            if (chosen && pass.Signals()->SelectedSignals() == 0) {
                return RunEnd{kExitUsage,
                              {"no signal of the DBC files matches --message and --signal"}};
            }
            // The page's file, opened before the logs are read: a path that
            // cannot be written is said at once. A device or a named pipe
            // (/dev/null, NUL) is written to as it is: a file renamed over it
            // would take its place.
            std::string temporary;
            int fd = -1;
            if (!output_.empty()) fd = platform::OpenOtherForWriting(output_);
            if (!output_.empty() && fd < 0) {
                for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
                    temporary = fmt::format("{}.tmp{}", output_, attempt);
                    fd = platform::CreateNew(temporary);
                    if (fd < 0 && errno != EEXIST) break;
                }
                if (fd < 0) {
                    return RunEnd{
                        kExitDataProblem,
                        {fmt::format("{}: cannot write: {}", output_, std::strerror(errno))}};
                }
            }
            TransportAnomalies anomalies(options_.Strict);
            pass.UseAnomalies(anomalies);
            RunEnd end = RunEnd::Of(run.Run(pass));
            report::PageSettings settings;
            settings.CommandLine = "varnock-cli";
            for (const std::string& argument : arguments_)
                settings.CommandLine += " " + Quoted(argument);
            settings.DbcFiles = dbcFiles_;
            settings.SignalsChosen = chosen;
            if (fd < 0) {
                report::WritePage(run.Out(), pass, settings, run.Names(), catalog);
            } else if (!WriteFile(fd, temporary, pass, settings, run, catalog, end)) {
                return end;
            }
            LeftOut(pass, end);
            end.Counted(anomalies);
            return end;
        });
    }

private:
    // The page into the temporary file, then renamed to -o's name, or into
    // the device or pipe of that name (no temporary file); false, with the
    // temporary file gone and the problem in `end`, when that failed.
    bool WriteFile(int fd, const std::string& temporary, ReportPass& pass,
                   const report::PageSettings& settings, LogRun& run, const dbc::Catalog* catalog,
                   RunEnd& end) {
        int error = 0;
        try {
            OutputBuffer out(fd);
            report::WritePage(out, pass, settings, run.Names(), catalog);
            out.Flush();
        } catch (const OutputFailed& failure) {
            error = failure.error;
        } catch (const OutputClosed&) {
            error = EPIPE;
        }
        platform::Close(fd);
        if (temporary.empty()) {  // no file of its own
            if (error == 0) return true;
        } else {
            if (error == 0 && !platform::Replace(temporary, output_)) error = errno;
            if (error == 0) return true;
            platform::Remove(temporary);
        }
        end.Status = kExitDataProblem;
        end.Complaints.push_back(fmt::format("{}: {}", output_, std::strerror(error)));
        return false;
    }

    // What the page could not hold, as the subcommands of its tables say it.
    static void LeftOut(ReportPass& pass, RunEnd& end) {
        if (pass.Nodes().UntrackedFrames() != 0) {
            end.LeftOut(fmt::format("{} frames not counted among the nodes: they came on buses "
                                    "past the first {}",
                                    pass.Nodes().UntrackedFrames(), NodeTable::kMaxBuses),
                        true);
        }
        if (pass.Dtcs().Dropped() != 0) {
            end.LeftOut(fmt::format("{} trouble code reports not counted: at most {} codes on "
                                    "{} buses are kept",
                                    pass.Dtcs().Dropped(), DtcTable::kMaxRows, DtcTable::kMaxBuses),
                        true);
        }
        if (pass.Load().UntrackedFrames() != 0) {
            end.LeftOut(fmt::format("{} frames not counted in the bus load: they came on buses "
                                    "past the first {}",
                                    pass.Load().UntrackedFrames(), BusLoad::kMaxBuses),
                        true);
        }
        if (const SignalSeries* signals = pass.Signals()) {
            if (signals->DroppedSamples() != 0) {
                end.LeftOut(fmt::format("{} signal values not plotted: at most {} series on {} "
                                        "buses are kept",
                                        signals->DroppedSamples(), SignalSeries::kMaxSeries,
                                        SignalSeries::kMaxBuses),
                            false);
            }
            if (signals->SignalsBeyondData() != 0) {
                end.LeftOut(fmt::format("{} signal values not decoded: they lie beyond their "
                                        "frame's data (a frame shorter than its DBC message)",
                                        signals->SignalsBeyondData()),
                            false);
            }
        }
    }

    std::vector<std::string> arguments_;
    std::vector<std::string> dbcFiles_;
    SignalPatterns patterns_;
    std::vector<std::string> rates_;
    std::string output_;
    LogOptions options_;
};

}  // namespace

std::unique_ptr<Command> AddReportCommand(CLI::App& app, std::vector<std::string> arguments) {
    return std::make_unique<ReportCommand>(app, std::move(arguments));
}

}  // namespace varnock::cli
