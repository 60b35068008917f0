#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "commands/Commands.h"
#include "commands/LogRun.h"
#include "logs/SplitInputs.h"
#include "output/SignalWriter.h"
#include "text/Format.h"

namespace varnock::cli {

namespace {

class SignalsCommand final : public Command {
public:
    explicit SignalsCommand(CLI::App& app)
        : Command(app, "signals",
                  "Decode CAN logs with DBC files: one row per signal value, in the log's "
                  "order; J1939 messages matched by PGN whatever their source, and those that "
                  "came by transport (BAM, RTS/CTS, ETP) once reassembled") {
        Subcommand()
            .add_option("--dbc", dbcFiles_,
                        "A DBC file (repeatable); a later file's message replaces an earlier "
                        "one's of the same PGN or identifier")
            ->required()
            ->allow_extra_args(false)
            ->type_name("FILE");
        Subcommand()
            .add_option("--signal", selection_.Signals,
                        "Write only signals whose name or long name matches (repeatable; shell "
                        "wildcards * ? [...])")
            ->allow_extra_args(false)
            ->type_name("NAME");
        Subcommand()
            .add_option("--message", selection_.Messages,
                        "Write only signals of messages whose name matches (repeatable; shell "
                        "wildcards)")
            ->allow_extra_args(false)
            ->type_name("NAME");
        Subcommand()
            .add_option("--threads", threads_,
                        fmt::format("Threads that decode a log file of {} MiB or more at once "
                                    "(default: one per processor, at most {}); the rows are the "
                                    "same, in the same order",
                                    SplitSettings{}.MinimumSize >> 20, kMaxThreads))
            ->check(CLI::Range(1u, kMaxThreads * 8).description(""))
            ->type_name("N");
        AddLogOptions(Subcommand(), options_);
        AddStyleFlags(Subcommand(), style_);
        Subcommand().footer(
            "A J1939 message (the DBC's ProtocolType J1939, or VFrameFormat J1939PG) matches "
            "frames by PGN: where the DBC lists a PGN several times, a PDU1 frame's own "
            "destination wins, then the frame's own source, then 0xFE or 0xFF. Any other "
            "message matches by its identifier. "
            "A J1939 raw value in a reserved range has status \"error\", \"not available\" or "
            "\"reserved\" and no value. Signals that lie beyond a frame's data are not decoded "
            "and counted on standard error.");
    }

    int Run() override {
        return LogRun::Execute(options_, dbcFiles_, DbcUse::Always, [this](LogRun& run) {
            SignalWriter writer(run.Out(), style_.Style(), run.Catalog(), run.Filter(), selection_);
            if (!selection_.Messages.empty() || !selection_.Signals.empty()) {
                if (writer.SelectedSignals() == 0) {
                    return RunEnd{kExitUsage,
                                  {"no signal of the DBC files matches --message and --signal"}};
                }
            }
            // A big file's frames are decoded on every core at once.
            SplitSettings split;
            split.Threads = threads_ != 0
                                ? threads_
                                : std::min(std::thread::hardware_concurrency(), kMaxThreads);
            std::vector<std::unique_ptr<SignalWriter>> workers;
            const auto makeWorker = [&](OutputBuffer& workerOut) -> SignalWriter& {
                return *workers.emplace_back(std::make_unique<SignalWriter>(
                    workerOut, style_.Style(), run.Catalog(), run.Filter(), selection_));
            };
            writer.Begin();
            RunEnd end =
                RunEnd::Of(run.Runner().RunSplit(run.Options().Files, writer, split, makeWorker));
            writer.End();
            std::uint64_t beyond = writer.SignalsBeyondData();
            for (const auto& worker : workers) beyond += worker->SignalsBeyondData();
            if (beyond > 0) {
                end.LeftOut(fmt::format("{} signal values not decoded: they lie beyond their "
                                        "frame's data (a frame shorter than its DBC message)",
                                        beyond),
                            false);
            }
            return end;
        });
    }

private:
    static constexpr unsigned kMaxThreads = 8;  // by default

    std::vector<std::string> dbcFiles_;
    unsigned threads_ = 0;  // 0: by the processors
    SignalSelection selection_;
    LogOptions options_;
    StyleFlags style_;
};

}  // namespace

std::unique_ptr<Command> AddSignalsCommand(CLI::App& app) {
    return std::make_unique<SignalsCommand>(app);
}

}  // namespace varnock::cli
