#pragma once

// Checks of the receivable documents (ACRTA, ACRTB) in a company database after runs.

#include <filesystem>
#include <string>
#include <vector>

#include "demo/database.h"

namespace tessary::e2e {

// Every fault of a receivable document as a readable line: a header without lines, lines
// without a header, a header whose totals are not the sums of its lines, a source line with
// more than one live receivable line, a document number given twice. Empty when every
// document is whole.
std::vector<std::string> ReceivableFaults(demo::Database& company);
// The same for a SQLite file, and what SQLite's integrity check finds there.
std::vector<std::string> ReceivableFaults(const std::filesystem::path& company_database);

}  // namespace tessary::e2e
