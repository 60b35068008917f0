#include <unistd.h>

#include <fmt/format.h>

#include "analysis/Nodes.h"
#include "commands/Commands.h"
#include "logs/Inputs.h"
#include "output/J1939Tables.h"
#include "text/Messages.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {

namespace {

class NodesCommand final : public Command {
public:
    explicit NodesCommand(CLI::App& app)
        : Command(app, "nodes",
                  "Show who is on the bus: one row per bus and source address that sent a "
                  "29-bit frame, with its frames, distinct PGNs, first and last time, address "
                  "claims and the NAME of its last claim (function, manufacturer)") {
        AddLogOptions(Subcommand(), options_);
        AddStyleFlags(Subcommand(), style_);
        Subcommand().footer(
            "The filters keep the frames counted. The PGNs a node sent include those its "
            "transport announcements (BAM, RTS) carry. At most 16 buses are kept: frames on "
            "any more are counted, reported, and the exit status is 1.");
    }

    int Run() override {
        FrameFilter filter;
        if (!ReadFilter(options_, filter)) return kExitUsage;
        OutputBuffer out(STDOUT_FILENO);
        NodeTable table(filter);
        InputRunner runner(out, ReadInputSettings(options_));
        bool ok = runner.Run(options_.Files, table);
        WriteNodes(out, style_.Style(), table);
        out.Flush();
        if (table.UntrackedFrames() != 0) {
            Complain(fmt::format("{} frames not counted: they came on buses past the first {}",
                                 table.UntrackedFrames(), NodeTable::kMaxBuses));
            ok = false;
        }
        return ok ? kExitSuccess : kExitDataProblem;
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
