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
                        "after a frame's decoding, and after the note of a transported message "
                        "on the line that completes it (see the signals subcommand), and whose "
                        "SPN names the trouble codes' notes give")
            ->allow_extra_args(false)
            ->type_name("FILE")
            ->excludes(Subcommand().get_option("--json"))
            ->excludes(Subcommand().get_option("--csv"));
        Subcommand().footer(
            "Text: a transport frame says what it is (BAM, RTS, CTS, EndOfMsgAck, Abort, "
            "packet N of M), and the line that completes a transported message, or ends it "
            "short, gives the message and its decoding. The filters apply to those messages: "
            "--pgn 65226 keeps the lines that complete a DM1 sent by BAM. Transport anomalies "
            "(a packet of no session, sent again, numbered 0 or past the count, BAM packets "
            "less than 50 ms apart, a short last packet taken, a DM's trailing bytes) are "
            "counted on standard error, and named as FILE:LINE: reason with --strict, the "
            "exit status unchanged.\n\n"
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
            TransportAnomalies anomalies(options_.Strict);
            writer.UseAnomalies(anomalies);
            writer.Begin();
            RunEnd end = RunEnd::Of(run.Run(writer));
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

std::unique_ptr<Command> AddLogCommand(CLI::App& app) { return std::make_unique<LogCommand>(app); }

}  // namespace varnock::cli
