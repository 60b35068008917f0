#include <unistd.h>

#include <fmt/format.h>

#include "commands/Arguments.h"
#include "commands/Commands.h"
#include "output/Records.h"
#include "text/Format.h"
#include "text/Messages.h"
#include "text/OutputBuffer.h"
#include "varnock/IdentifierCodec.h"
#include "varnock/J1939.h"
#include "varnock/PgnNameTable.h"

namespace varnock::cli {

namespace {

class ComposeCommand final : public Command {
public:
    explicit ComposeCommand(CLI::App& app)
        : Command(app, "compose",
                  "Compose a 29-bit CAN identifier from a priority, a source address and "
                  "either a PGN (with a destination address for a PDU1 PGN) or the four PGN "
                  "fields") {
        CLI::App& sub = Subcommand();
        sub.add_option("--priority", priority_, "Priority, 0 to 7")->required()->type_name("P");
        sub.add_option("--sa", source_, "Source address, 0 to 255")->required()->type_name("SA");
        pgnOption_ = sub.add_option("--pgn", pgn_, "PGN, 0 to 262143; a PDU1 PGN's low byte is 0")
                         ->type_name("PGN");
        daOption_ = sub.add_option("--da", destination_,
                                   "Destination address of a PDU1 PGN, 0 to 255 "
                                   "(default 255, global)")
                        ->type_name("DA")
                        ->needs(pgnOption_);
        const auto field = [&](const char* name, std::string& value, const char* description) {
            CLI::Option* option = sub.add_option(name, value, description)->type_name("N");
            option->excludes(pgnOption_);
            option->excludes(daOption_);
            return option;
        };
        fields_ = {
            field("--edp", edp_, "Extended Data Page, 0 or 1"),
            field("--dp", dp_, "Data Page, 0 or 1"),
            field("--pf", pf_, "PDU Format, 0 to 255"),
            field("--ps", ps_, "PDU Specific, 0 to 255 (the destination address when PDU1)"),
        };
        sub.footer("Numbers are decimal, or hexadecimal with 0x.");
        AddStyleFlags(sub, style_);
    }

    int Run() override {
        const auto usage = [](const std::string& problem) {
            Complain(problem);
            return kExitUsage;
        };
        const ArgumentValue priority = ReadNumber("--priority", priority_, 7);
        if (!priority) return usage(priority.Problem);
        const ArgumentValue source = ReadNumber("--sa", source_, 255);
        if (!source) return usage(source.Problem);

        std::int32_t pgnWithPs = 0;  // the PGN with the PDU Specific in its low byte
        if (pgnOption_->count() > 0) {
            const ArgumentValue pgn = ReadNumber("--pgn", pgn_, 262143);
            if (!pgn) return usage(pgn.Problem);
            const auto value = static_cast<std::int32_t>(pgn.Value);
            const std::string problem = Pdu1LowByteProblem(value);
            if (!problem.empty()) return usage("--pgn: " + problem);
            const bool pdu1 = IsPdu1Format(value >> 8 & 0xFF);
            std::uint32_t destination = 0xFF;
            if (daOption_->count() > 0) {
                const ArgumentValue da = ReadNumber("--da", destination_, 255);
                if (!da) return usage(da.Problem);
                if (!pdu1) {
                    char text[kMaxPgnText];
                    const std::string_view shown(
                        text, static_cast<std::size_t>(PutPgn(text, value) - text));
                    return usage(fmt::format(
                        "--da: PGN {} is a PDU2 PGN (PDU Format 240 or above), sent to all "
                        "with no destination address",
                        shown));
                }
                destination = da.Value;
            }
            pgnWithPs = pdu1 ? value + static_cast<std::int32_t>(destination) : value;
        } else {
            std::string missing;
            std::size_t given = 0;
            for (const CLI::Option* option : fields_) {
                if (option->count() > 0) {
                    ++given;
                } else {
                    missing += (missing.empty() ? "" : ", ") + option->get_name();
                }
            }
            if (given == 0) {
                return usage(
                    "give --pgn (with --da for a PDU1 PGN), or --edp, --dp, --pf and --ps");
            }
            if (!missing.empty()) {
                return usage("missing " + missing + " to compose the PGN from its fields");
            }
            const ArgumentValue edp = ReadNumber("--edp", edp_, 1);
            if (!edp) return usage(edp.Problem);
            const ArgumentValue dp = ReadNumber("--dp", dp_, 1);
            if (!dp) return usage(dp.Problem);
            const ArgumentValue pf = ReadNumber("--pf", pf_, 255);
            if (!pf) return usage(pf.Problem);
            const ArgumentValue ps = ReadNumber("--ps", ps_, 255);
            if (!ps) return usage(ps.Problem);
            pgnWithPs = ComposePgn(
                static_cast<std::int32_t>(edp.Value), static_cast<std::int32_t>(dp.Value),
                static_cast<std::int32_t>(pf.Value), static_cast<std::int32_t>(ps.Value));
        }

        const auto canId = static_cast<std::uint32_t>(
            ComposeCanId(static_cast<std::int32_t>(priority.Value), pgnWithPs,
                         static_cast<std::int32_t>(source.Value)));
        PgnNameTable names;
        names.Fill();
        OutputBuffer out(STDOUT_FILENO);
        WriteIdHeader(out, style_.Style());
        WriteIdRecord(out, style_.Style(), canId, names);
        out.Flush();
        return kExitSuccess;
    }

private:
    std::string priority_;
    std::string source_;
    std::string pgn_;
    std::string destination_;
    std::string edp_;
    std::string dp_;
    std::string pf_;
    std::string ps_;
    CLI::Option* pgnOption_ = nullptr;
    CLI::Option* daOption_ = nullptr;
    std::vector<const CLI::Option*> fields_;
    StyleFlags style_;
};

}  // namespace

std::unique_ptr<Command> AddComposeCommand(CLI::App& app) {
    return std::make_unique<ComposeCommand>(app);
}

}  // namespace varnock::cli
