#include <unistd.h>

#include "commands/Arguments.h"
#include "commands/Commands.h"
#include "output/Records.h"
#include "text/Messages.h"
#include "text/OutputBuffer.h"
#include "varnock/PgnNameTable.h"

namespace varnock::cli {

namespace {

class PgnCommand final : public Command {
public:
    explicit PgnCommand(CLI::App& app)
        : Command(app, "pgn",
                  "Show the fields, the PDU type and the name of Parameter Group Numbers") {
        Subcommand()
            .add_option("PGN", pgns_, "PGNs: decimal, or hexadecimal with 0x (65265, 0xFEF1)")
            ->required()
            ->type_name("");
        AddStyleFlags(Subcommand(), style_);
    }

    int Run() override {
        PgnNameTable names;
        names.Fill();
        OutputBuffer out(STDOUT_FILENO);
        WritePgnHeader(out, style_.Style());
        int status = kExitSuccess;
        for (const std::string& text : pgns_) {
            const ArgumentValue pgn = ReadNumber("PGN", text, 262143);
            std::string problem = pgn.Problem;
            if (pgn) problem = Pdu1LowByteProblem(static_cast<std::int32_t>(pgn.Value));
            if (!problem.empty()) {
                out.Flush();  // the message after the PGNs before it
                Complain(problem);
                status = kExitDataProblem;
                continue;
            }
            WritePgnRecord(out, style_.Style(), static_cast<std::int32_t>(pgn.Value), names);
        }
        out.Flush();
        return status;
    }

private:
    std::vector<std::string> pgns_;
    StyleFlags style_;
};

}  // namespace

std::unique_ptr<Command> AddPgnCommand(CLI::App& app) { return std::make_unique<PgnCommand>(app); }

}  // namespace varnock::cli
