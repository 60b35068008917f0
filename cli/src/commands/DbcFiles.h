#pragma once

// The DBC files of `--dbc` and of `dbc`, read into one catalog.

#include <span>
#include <string>

#include "dbc/DbcCatalog.h"

namespace varnock::cli {

// Reads the files in order into `catalog` and seals it. A file that cannot
// be read is reported as "FILE:LINE: reason" and the result is false. What
// the reader warns of (Dbc.h's Note) is reported as FILE:LINE: warning, a
// file's first 8 and how many more (all with `strict`); with `strict`, what
// it noted (sections skipped, attributes of objects it does not define) too,
// as FILE:LINE: note.
bool ReadDbcFiles(std::span<const std::string> paths, bool strict, dbc::Catalog& catalog);

}  // namespace varnock::cli
