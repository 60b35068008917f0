#include "analysis/J1939Messages.h"
#include "commands/Commands.h"
#include "commands/LogRun.h"
#include "output/MessageWriter.h"

namespace varnock::cli {

namespace {

class MessagesCommand final : public Command {
public:
    explicit MessagesCommand(CLI::App& app)
        : Command(app, "messages",
                  "Show the J1939 messages of CAN logs, one per line in the order they "
                  "complete: single 29-bit frames as they are, transport sessions (BAM, "
                  "RTS/CTS, ETP) reassembled or ended incomplete with the reason, diagnostic "
                  "messages, address claims, requests and acknowledgements decoded") {
        AddLogOptions(Subcommand(), options_);
        AddStyleFlags(Subcommand(), style_);
        Subcommand()
            .add_option("--dbc", dbcFiles_,
                        "A DBC file (repeatable): a message it defines gets its name and signals "
                        "in decoded (see the signals subcommand), a trouble code the name of its "
                        "SPN")
            ->allow_extra_args(false)
            ->type_name("FILE");
        Subcommand().footer(
            "The filters apply to the message: a transported message's PGN is the one it "
            "carries. Remote requests and bare identifiers carry no message. Transport "
            "time-outs are measured on the log's own times, deltas summed; candump's -tz times "
            "and -td deltas, written alike, are times while the stamps read so far never "
            "decreased, else deltas. Transport anomalies (a packet of no session, "
            "sent again, numbered 0 or past the count, BAM packets less than 50 ms apart, a "
            "short last packet taken, a DM's trailing bytes) are counted on standard error, "
            "and named as FILE:LINE: reason with --strict, the exit status unchanged.");
    }

    int Run() override {
        return LogRun::Execute(options_, dbcFiles_, DbcUse::IfGiven, [this](LogRun& run) {
            MessageWriter writer(run.Out(), style_.Style(), run.Names(), run.Filter());
            if (run.HasDbc()) writer.UseDbc(run.Catalog());
            MessageStream<MessageWriter> stream(writer);
            TransportAnomalies anomalies(options_.Strict);
            stream.UseAnomalies(anomalies);
            writer.Begin();
            const bool ok = run.Run(stream);
            stream.End();
            RunEnd end = RunEnd::Of(ok);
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

std::unique_ptr<Command> AddMessagesCommand(CLI::App& app) {
    return std::make_unique<MessagesCommand>(app);
}

}  // namespace varnock::cli
