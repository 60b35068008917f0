#include <unistd.h>

#include "commands/Arguments.h"
#include "commands/Commands.h"
#include "output/Records.h"
#include "text/Messages.h"
#include "text/OutputBuffer.h"
#include "varnock/PgnNameTable.h"

namespace varnock::cli {

namespace {

class IdCommand final : public Command {
public:
    explicit IdCommand(CLI::App& app)
        : Command(app, "id", "Decode 29-bit CAN identifiers by the J1939 rules") {
        Subcommand()
            .add_option("ID", ids_,
                        "CAN identifiers: 1 to 8 hex digits, with or without 0x (18EA21F9, "
                        "0x18FEF100)")
            ->required()
            ->type_name("");
        Subcommand().add_flag("--dec", decimal_, "Read the identifiers as decimal numbers");
        AddStyleFlags(Subcommand(), style_);
    }

    int Run() override {
        PgnNameTable names;
        names.Fill();
        OutputBuffer out(STDOUT_FILENO);
        WriteIdHeader(out, style_.Style());
        int status = kExitSuccess;
        for (const std::string& text : ids_) {
            const ArgumentValue id = ReadCanId(text, decimal_);
            if (!id) {
                out.Flush();  // the message after the identifiers before it
                Complain("identifier " + id.Problem);
                status = kExitDataProblem;
                continue;
            }
            WriteIdRecord(out, style_.Style(), id.Value, names);
        }
        out.Flush();
        return status;
    }

private:
    std::vector<std::string> ids_;
    bool decimal_ = false;
    StyleFlags style_;
};

}  // namespace

std::unique_ptr<Command> AddIdCommand(CLI::App& app) { return std::make_unique<IdCommand>(app); }

}  // namespace varnock::cli
