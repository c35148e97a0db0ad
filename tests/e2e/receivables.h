#pragma once

// Checks of the receivable documents (ACRTA, ACRTB) in a company database after runs.

#include <filesystem>
#include <string>
#include <vector>

namespace tessary::e2e {

// Every fault of a receivable document as a readable line: a header without lines, lines
// without a header, a header whose totals are not the sums of its lines, a source line with
// more than one live receivable line, or a database that fails SQLite's integrity check.
// Empty when every document is whole.
std::vector<std::string> ReceivableFaults(const std::filesystem::path& company_database);

}  // namespace tessary::e2e
