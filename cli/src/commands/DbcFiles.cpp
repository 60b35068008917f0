#include "commands/DbcFiles.h"

#include <fmt/format.h>

#include "dbc/DbcReader.h"
#include "text/Escape.h"
#include "text/Messages.h"

namespace varnock::cli {

bool ReadDbcFiles(std::span<const std::string> paths, bool strict, dbc::Catalog& catalog) {
    for (const std::string& path : paths) {
        dbc::DbcResult result = dbc::ReadDbcFile(path);
        if (!result.Db) {
            Complain(result.Error);
            return false;
        }
        if (strict) {
            for (const dbc::Note& note : result.Db->Notes) {
                Complain(fmt::format("{}:{}: {}", Printable(path), note.Line, note.Text));
            }
            if (result.Db->NotesLeftOut > 0) {
                Complain(
                    fmt::format("{}: {} more notes", Printable(path), result.Db->NotesLeftOut));
            }
        }
        catalog.Add(std::move(result.Db));
    }
    catalog.Seal();
    return true;
}

}  // namespace varnock::cli
