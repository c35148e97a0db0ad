#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessary {

// One company of an installation: its id (what the application server passes as CompanyID)
// and the name of its database (CompanyDB, the file <name>.sqlite).
struct CompanyOptions {
  std::string id;
  std::string database;
  std::string name;  // display name, in the system code page
};

// Where the databases of an installation live on a PostgreSQL server: each a schema of one
// database there (the login is the installation's user_name and password).
struct PostgresLocation {
  std::string host;
  int port = 5432;
  std::string database;
};

struct InstallationOptions {
  std::filesystem::path directory{};  // created with missing parents
  // Where the .sqlite files go, relative to directory; empty: directory itself.
  std::filesystem::path data_subdirectory = "data";
  std::string platform_database = "TESSARY";
  std::vector<CompanyOptions> companies = {{"DEMO", "DEMO", "Demo"}};
  std::string ui_code_page = "936";  // [CodePage] UICodePage; empty: none, the locale chooses
  std::string db_code_page = "936";  // [CodePage] DBCodePage
  std::string user_name = "sa";
  std::string password{};                      // stored scrambled in TessaryS.ini
  std::string web_page = "http://localhost/";  // [BATCH Setting] WEBPAGE
  // "GoAhead" of the upgrader's registry key ("1": module files are updated before use);
  // nullopt: no key.
  std::optional<std::string> upgrader = "0";
  // nullopt: the databases are SQLite files of the embedded engine.
  std::optional<PostgresLocation> postgres{};
};

// Where the parts of a built installation are.
struct Installation {
  std::filesystem::path directory;
  std::filesystem::path registry_file;      // point TESSARY_REGISTRY here to use the installation
  std::filesystem::path server_dir;         // registry "ServerPath" and "ClientPath"
  std::filesystem::path ini_file;           // server_dir/TessaryS.ini
  std::filesystem::path data_dir;           // [DBE Setting] MainServerName: the .sqlite files
  std::filesystem::path log_dir;            // [BATCH Setting] BATCHPath
  std::filesystem::path platform_database;  // data_dir/<platform>.sqlite
  std::vector<std::filesystem::path> company_databases;  // in the order of the options
  // With PostgreSQL: the libpq connection string of the server's database (the files above are
  // then empty paths; data_dir is not made).
  std::string postgres_conninfo;
};

// Builds a complete installation under options.directory:
//   registry.reg      [HKEY_LOCAL_MACHINE\Software\VLT\Tessary] "ServerPath", "ClientPath",
//                     and the upgrader's key with "GoAhead" (options.upgrader)
//   server/           TessaryS.ini ([DBE Setting], [CodePage], [BATCH Setting]) and
//                     MultiLanguage/<language>/*.Lng, the language packages of the source tree
//   data/             <platform>.sqlite (platform schema; one VLTCM row per company) and
//                     <company database>.sqlite (company schema, no rows); the folder is
//                     options.data_subdirectory, or the directory itself when that is empty
//   log/              the batch-log directory
// With options.postgres the databases are schemas of the server's database instead, named as
// the databases, made from schema/postgres/*.sql (an existing schema of that name is dropped
// with everything in it); the registry file then has the provider's engine entry (odbc, driver
// "PostgreSQL Unicode", dialect postgres) and MainServerName is "HOST:PORT/DATABASE".
// Paths are written as absolute POSIX texts. Database files, the registry file, TessaryS.ini
// and the language packages are replaced when they exist, so building again resets the
// installation; other files in the directory are left alone.
// Raises Exception naming the problem for a database name that is not a plain identifier,
// a company id that is empty or given twice, and any file or database that cannot be written.
Installation BuildInstallation(const InstallationOptions& options);

// "HOST:PORT/DATABASE" of a location, the MainServerName of its installations (an IPv6 host in
// brackets).
std::string PostgresDataSource(const PostgresLocation& location);

// The libpq connection string that reaches the location with the login.
std::string PostgresLocationConnInfo(const PostgresLocation& location, const std::string& user,
                                     const std::string& password);

}  // namespace tessary
