#include <fmt/format.h>

#include "analysis/Nodes.h"
#include "commands/Commands.h"
#include "commands/LogRun.h"
#include "output/J1939Tables.h"

namespace varnock::cli {

namespace {

class NodesCommand final : public Command {
public:
    explicit NodesCommand(CLI::App& app)
        : Command(app, "nodes",
                  "Show who is on the bus: one row per bus and source address that sent a "
                  "29-bit frame, with its frames, distinct PGNs, first and last time, address "
                  "claims and the NAME of its last claim (function, manufacturer); without a "
                  "claim, the function of its address as a preferred address") {
        AddLogOptions(Subcommand(), options_);
        AddStyleFlags(Subcommand(), style_);
        Subcommand().footer(
            "The filters keep the frames counted. The PGNs a node sent include those its "
            "transport announcements (BAM, RTS) carry. At most 16 buses are kept: frames on "
            "any more are counted, reported, and the exit status is 1. JSON and CSV give the first "
            "and last time also as log's seconds "
            "(first_seconds, last_seconds). A source that never claimed is shown the function "
            "of its address as a preferred address, as Wireshark's J1939 dissector names "
            "addresses 0-89 and 248-251, marked \"(preferred address)\" (preferred_function "
            "in JSON and CSV); 128-247 depend on the industry group and get none. Different "
            "NAMEs claiming one address on one bus are a conflict (conflict in JSON and CSV).");
    }

    int Run() override {
        return LogRun::Execute(options_, {}, DbcUse::IfGiven, [this](LogRun& run) {
            NodeTable table(run.Filter());
            RunEnd end = RunEnd::Of(run.Run(table));
            WriteNodes(run.Out(), style_.Style(), table);
            if (table.UntrackedFrames() != 0) {
                end.LeftOut(
                    fmt::format("{} frames not counted: they came on buses past the first {}",
                                table.UntrackedFrames(), NodeTable::kMaxBuses),
                    true);
            }
            return end;
        });
    }

private:
    LogOptions options_;
    StyleFlags style_;
};

}  // namespace

std::unique_ptr<Command> AddNodesCommand(CLI::App& app) {
    return std::make_unique<NodesCommand>(app);
}

}  // namespace varnock::cli
