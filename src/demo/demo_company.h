#pragma once

// The demo company: an installation with the companies DEMO and BRANCH whose DEMO database is
// seeded with master data and source documents that a run of the invoice job acts on. Used by
// `tessary-batch demo`, the benchmarks and the end-to-end tests.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "demo/database.h"
#include "platform/variant.h"
#include "schema/installation.h"
#include "schema/postgres_database.h"

namespace tessary::demo {

inline constexpr std::string_view kCompanyId = "DEMO";         // company id and its database
inline constexpr std::string_view kBranchDatabase = "BRANCH";  // invoices the other routes
inline constexpr std::string_view kUserId = "ADMIN";
inline constexpr std::string_view kReceivableType = "6101";        // option 12 of RunParams
inline constexpr std::string_view kManualReceivableType = "6102";  // approved by hand
inline constexpr std::string_view kInvoiceDate = "20240331";       // option 13 of RunParams

struct SeedOptions {
  int documents = 200;         // source documents, deliveries and returns together
  int lines_per_document = 5;  // lines of every source document
  // True: every fifth document is a return, and some documents are not for the run (route
  // of BRANCH, not approved, dated after the run's range, already invoiced) while others are
  // partly invoiced, carry voided receivable lines or closed lines. From 10 documents on,
  // each of these kinds is present. False: every document is an open, approved delivery of
  // DEMO that the run invoices whole (the benchmarks).
  bool mixed = true;
  uint64_t seed = 20240331;  // the same seed gives the same rows
};

// What the seeding wrote, and what one run with RunParams() should make of it.
struct SeedSummary {
  int deliveries = 0, returns = 0;  // source documents written
  int source_lines = 0;
  int open_documents = 0;  // source documents a run turns into receivable documents
  int open_lines = 0;      // source lines a run invoices
  // Receivable documents and lines seeded as the work of earlier runs (live and voided).
  int existing_documents = 0, existing_lines = 0;
  // What the run's document numbers start with: kInvoiceDate as the company writes number
  // dates ("Sys001": 20240331 up to 999 documents, 1130331, the year since 1911, from 1,000 on,
  // so that the numbers keep to the 11 characters the job can count up to 9,999 documents).
  std::string number_date;
};

// Seeds a company database made from the shipped schema with no rows yet, in one transaction:
// system settings (local currency NTD with 0 decimals; USD and EUR with 2), exchange rates,
// payment terms, document types (the receivable type kReceivableType approves automatically),
// customers with closing days, items with categories, trade routes of DEMO and of BRANCH,
// users, a user-defined-field rule for the job, and the source documents. Raises Exception
// naming the problem for a database that cannot be written (or already holds these rows),
// fewer than 0 documents or fewer than 1 line per document.
SeedSummary SeedCompany(const std::filesystem::path& company_database, const SeedOptions& options);
SeedSummary SeedCompany(Database& company, const SeedOptions& options);

// What a run with RunParams() still has to invoice in a company database, found with plain SQL
// over the tables rather than with the job's statements, to check runs against: the lines of
// approved and confirmed source documents dated in the run's range on a route whose last step
// names DEMO, that are not closed and that no live receivable line points at.
struct OpenWork {
  int64_t deliveries = 0, returns = 0;  // source documents with such lines
  int64_t lines = 0;
};
OpenWork CountOpenWork(const std::filesystem::path& company_database);
OpenWork CountOpenWork(Database& company);

// The run-parameter array that makes the job invoice the seeded documents of DEMO: date mode
// "1" over 20240301..20240331, deliveries and returns, the receivable type (kReceivableType,
// approved automatically; kManualReceivableType is not), invoice date kInvoiceDate, batch log
// on.
Variant RunParams(std::string_view receivable_type = kReceivableType);

struct DemoInstallation {
  Installation installation;
  std::filesystem::path company_database;  // <directory>/DEMO.sqlite; empty with PostgreSQL
  std::string company;                     // the company database, for users
  SeedSummary seeded;
};

// Builds the installation under directory (replacing the databases and configuration of an
// earlier one) with the company databases directly in directory, or, with server, as schemas
// of the server's database (dropped and made again when they exist), and seeds DEMO.
DemoInstallation BuildDemoInstallation(const std::filesystem::path& directory,
                                       const SeedOptions& options,
                                       const std::optional<PostgresUrl>& server = std::nullopt);

// The company database DEMO of a demo installation, opened directly.
std::unique_ptr<Database> OpenDemoCompany(const DemoInstallation& demo);

}  // namespace tessary::demo
