#include <unistd.h>

#include <fmt/format.h>

#include "analysis/Dtcs.h"
#include "analysis/J1939Messages.h"
#include "commands/Commands.h"
#include "commands/DbcFiles.h"
#include "logs/Inputs.h"
#include "output/J1939Tables.h"
#include "text/Messages.h"
#include "text/OutputBuffer.h"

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
            "kept: the reports of any more are counted, reported, and the exit status is 1.");
    }

    int Run() override {
        FrameFilter filter;
        if (!ReadFilter(options_, filter)) return kExitUsage;
        dbc::Catalog catalog;
        if (!dbcFiles_.empty() && !ReadDbcFiles(dbcFiles_, options_.Strict, catalog)) {
            return kExitDataProblem;
        }
        OutputBuffer out(STDOUT_FILENO);
        DtcTable table(filter);
        MessageStream<DtcTable> stream(table);
        InputRunner runner(out, ReadInputSettings(options_));
        bool ok = runner.Run(options_.Files, stream);
        stream.End();
        WriteDtcs(out, style_.Style(), table, dbcFiles_.empty() ? nullptr : &catalog);
        out.Flush();
        if (table.Dropped() != 0) {
            Complain(fmt::format(
                "{} trouble code reports not counted: at most {} codes on {} buses are kept",
                table.Dropped(), DtcTable::kMaxRows, DtcTable::kMaxBuses));
            ok = false;
        }
        return ok ? kExitSuccess : kExitDataProblem;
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
