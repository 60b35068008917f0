#include <fmt/format.h>

#include "commands/Commands.h"
#include "commands/LogRun.h"
#include "output/SummaryWriter.h"

namespace varnock::cli {

namespace {

class SummaryCommand final : public Command {
public:
    explicit SummaryCommand(CLI::App& app)
        : Command(app, "summary",
                  "Show what is on the bus: one row per bus, PGN, source address and "
                  "transport with its frames, destination addresses, first and last time, "
                  "periods and name") {
        AddLogOptions(Subcommand(), options_);
        AddStyleFlags(Subcommand(), style_);
        Subcommand().footer(
            "Periods are taken between a row's frames within one input, over the intervals in "
            "which the time went forward: their mean, shortest (min) and longest (max); back "
            "counts the intervals in which it went back (a merged or edited log). Every kind "
            "of timestamp gives them: candump's log format and -ta seconds, -tA dates, TRC "
            "milliseconds, ASC times, and deltas summed (ASC relative, candump -td). candump "
            "writes -td deltas and -tz times alike: an input whose stamps never decrease is "
            "read as -tz times, any other as -td deltas. -tA dates are local time, read in "
            "the time zone of TZ as date(1) reads it. Transport: every 29-bit frame counts on a "
            "single row; a message reassembled from a BAM, RTS/CTS (cmdt) or ETP session also "
            "counts once on a row of the PGN it carries, its originator and its transport, at "
            "the time of the frame that completed it; a session that ended without its "
            "message counts in incomplete on that row instead; the filters apply to the "
            "message. A row "
            "takes at most 256 bytes whatever the input; a time longer than 32 characters "
            "counts as none. At most 16 buses are kept: frames on any more are counted, "
            "reported, and the exit status is 1. JSON and CSV give the first and last time also as "
            "log's seconds "
            "(first_seconds, last_seconds). Transport anomalies are counted on standard error, "
            "and named as FILE:LINE: reason with --strict (see log --help), the exit status "
            "unchanged.");
    }

    int Run() override {
        return LogRun::Execute(options_, {}, DbcUse::IfGiven, [this](LogRun& run) {
            SummaryBuilder summary(run.Filter());
            TransportAnomalies anomalies(options_.Strict);
            summary.UseAnomalies(anomalies);
            RunEnd end = RunEnd::Of(run.Run(summary));
            WriteSummary(run.Out(), style_.Style(), summary, summary.Finish(), run.Names());
            if (summary.UntrackedFrames() != 0) {
                end.LeftOut(
                    fmt::format("{} frames not counted: they came on buses past the first {}",
                                summary.UntrackedFrames(), SummaryBuilder::kMaxBuses),
                    true);
            }
            end.Counted(anomalies);
            return end;
        });
    }

private:
    LogOptions options_;
    StyleFlags style_;
};

}  // namespace

std::unique_ptr<Command> AddSummaryCommand(CLI::App& app) {
    return std::make_unique<SummaryCommand>(app);
}

}  // namespace varnock::cli
