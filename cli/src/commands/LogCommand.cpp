#include "commands/Commands.h"
#include "commands/LogRun.h"
#include "output/LogWriter.h"

namespace varnock::cli {

namespace {

class LogCommand final : public Command {
public:
    explicit LogCommand(CLI::App& app)
        : Command(app, "log",
                  "Annotate CAN logs (candump, PCAN-View .trc, Vector .asc and .blf, ASAM MDF 4 "
                  ".mf4, bare identifiers): every line is written as it stands, a 29-bit "
                  "frame's line with its J1939 decoding appended") {
        AddLogOptions(Subcommand(), options_);
        AddStyleFlags(Subcommand(), style_);
        Subcommand()
            .add_option("--dbc", dbcFiles_,
                        "Text only: a DBC file (repeatable) whose messages' signals are added "
                        "after a frame's decoding (see the signals subcommand), and whose SPN "
                        "names the trouble codes' notes give")
            ->allow_extra_args(false)
            ->type_name("FILE")
            ->excludes(Subcommand().get_option("--json"))
            ->excludes(Subcommand().get_option("--csv"));
        Subcommand().footer(
            "--json and --csv write one record per 29-bit data, remote or FD frame and "
            "nothing for other lines. Its last key, seconds, is the time as a number: seconds "
            "since 1970 where the log gives an absolute time (candump's log format, -ta, -tA, "
            "a TRC's $STARTTIME, an ASC date line), else seconds since the log's start; null "
            "without a time. Wall-clock times without a zone are read in the local time zone "
            "(TZ). ASC relative times are summed; candump's screen stamps, which -td and -tz "
            "write alike, are taken as written, as -tz times.");
    }

    int Run() override {
        return LogRun::Execute(options_, dbcFiles_, DbcUse::IfGiven, [this](LogRun& run) {
            LogWriter writer(run.Out(), style_.Style(), run.Names(), run.Filter());
            if (run.HasDbc()) writer.UseDbc(run.Catalog());
            writer.Begin();
            return RunEnd::Of(run.Run(writer));
        });
    }

private:
    LogOptions options_;
    StyleFlags style_;
    std::vector<std::string> dbcFiles_;
};

}  // namespace

std::unique_ptr<Command> AddLogCommand(CLI::App& app) { return std::make_unique<LogCommand>(app); }

}  // namespace varnock::cli
