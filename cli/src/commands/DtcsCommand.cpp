#include <fmt/format.h>

#include "analysis/Dtcs.h"
#include "analysis/J1939Messages.h"
#include "commands/Commands.h"
#include "commands/LogRun.h"
#include "output/J1939Tables.h"

namespace varnock::cli {

namespace {

class DtcsCommand final : public Command {
public:
    explicit DtcsCommand(CLI::App& app)
        : Command(app, "dtcs",
                  "Show the trouble codes of CAN logs: one row per bus, source address, "
                  "diagnostic message (DM1, DM2, DM6, DM12, DM23), SPN and FMI, with its "
                  "occurrence count, lamps, how many messages listed it and when") {
        AddLogOptions(Subcommand(), options_);
        AddStyleFlags(Subcommand(), style_);
        Subcommand()
            .add_option("--dbc", dbcFiles_,
                        "A DBC file (repeatable) whose signals' SPN attributes name the SPNs "
                        "(spn_name)")
            ->allow_extra_args(false)
            ->type_name("FILE");
        Subcommand().footer(
            "Messages sent by the transport protocols (BAM, RTS/CTS) are reassembled; the "
            "filters apply to the diagnostic message. At most 16384 codes on 64 buses are "
            "kept: the reports of any more are counted, reported, and the exit status is 1. "
            "Each row says whether the source's last message of its kind still listed the "
            "code (at end: listed or gone; active_at_end). JSON "
            "and CSV give the first and last time also as log's seconds "
            "(first_seconds, last_seconds). Transport anomalies are counted on standard error, "
            "and named as FILE:LINE: reason with --strict (see log --help), the exit status "
            "unchanged.");
    }

    int Run() override {
        return LogRun::Execute(options_, dbcFiles_, DbcUse::IfGiven, [this](LogRun& run) {
            DtcTable table(run.Filter());
            MessageStream<DtcTable> stream(table);
            TransportAnomalies anomalies(options_.Strict);
            stream.UseAnomalies(anomalies);
            RunEnd end = RunEnd::Of(run.Run(stream));
            stream.End();
            WriteDtcs(run.Out(), style_.Style(), table, run.HasDbc() ? &run.Catalog() : nullptr);
            if (table.Dropped() != 0) {
                end.LeftOut(fmt::format("{} trouble code reports not counted: at most {} codes "
                                        "on {} buses are kept",
                                        table.Dropped(), DtcTable::kMaxRows, DtcTable::kMaxBuses),
                            true);
            }
            end.Counted(anomalies);
            return end;
        });
    }

private:
    LogOptions options_;
    StyleFlags style_;
    std::vector<std::string> dbcFiles_;
};

}  // namespace

std::unique_ptr<Command> AddDtcsCommand(CLI::App& app) {
    return std::make_unique<DtcsCommand>(app);
}

}  // namespace varnock::cli
