/*
 * Builds an installation on disk. After checking the options it writes the registry export, the
 * server INI with the scrambled password readable by its owner only, and the language packages. It
 * then creates the databases, either as SQLite files built from the embedded schema or as schemas
 * of a PostgreSQL database. The file helpers raise Exception through Fail, naming the path and the
 * failed step, so any write that fails stops the build.
 */
#include "schema/installation.h"

#include <fstream>
#include <set>
#include <system_error>

#include "dbaccess/engine.h"
#include "diagnostics/stored_password.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/registry_file.h"
#include "platform/replacement_file.h"
#include "schema/detail/embedded_files.h"
#include "schema/postgres_database.h"
#include "schema/schema.h"
#include "schema/sqlite_file.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const fs::path& file, std::string_view what, std::string_view why) {
  throw Exception("cannot " + std::string(what) + " " + file.string() + ": " + std::string(why));
}

// Missing parents are created too; an existing directory is no error, while a file in the way is
// reported through the error code.
void MakeDirectory(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) Fail(dir, "create directory", ec.message());
}

// An existing file is truncated, so building again replaces it. The stream is checked after close,
// so a failure while flushing the buffered bytes is reported as well as one during write.
void WriteFile(const fs::path& file, std::string_view bytes) {
  MakeDirectory(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) Fail(file, "write", "write error");
}

// A file holding a password: readable by its owner only, from its first byte on, and written as
// a new file, never through a link or into an older file's wider permissions.
void WriteSecretFile(const fs::path& file, std::string_view bytes) {
  MakeDirectory(file.parent_path());
  ReplacementFile out(file);
  out.Write(bytes);
  out.Commit(0600);
}

// One transaction: a file sync per statement would make building take seconds. The database is
// left in write-ahead logging, the mode every connection of the system uses, so that runs starting
// together on a new installation need not race to switch it.
SqliteFile CreateDatabase(const fs::path& file, std::string_view schema) {
  SqliteFile db = SqliteFile::Create(file);
  db.Run("BEGIN;\n" + std::string(schema) + "\nCOMMIT;");
  // The triggers of the text rules come from the tables, not from the schema's text.
  db::ApplySqliteTextRules(db.get(), file);
  // The journal mode is set after COMMIT because SQLite does not switch into write-ahead logging
  // inside an open transaction.
  db.Run("PRAGMA journal_mode=WAL");
  return db;
}

// A value of the .reg export format: backslashes and quotes escaped.
std::string RegString(std::string_view text) {
  // Each backslash and quote is escaped and the whole is wrapped in quotes: C:\a"b becomes
  // "C:\\a\"b". Other bytes pass unchanged.
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Runs before anything is written. The names must be plain identifiers because they become file
// names and schema names. The two sets catch a repeated id or database in one pass.
void CheckOptions(const InstallationOptions& options) {
  if (options.directory.empty()) throw Exception("installation directory is not given");
  if (!IsPlainIdentifier(options.platform_database)) {
    throw Exception("platform database name '" + options.platform_database +
                    "' is not a plain name (letters, digits and _)");
  }
  std::set<std::string> ids, databases;
  for (const auto& c : options.companies) {
    if (!IsPlainIdentifier(c.database)) {
      throw Exception("company database name '" + c.database +
                      "' is not a plain name (letters, digits and _)");
    }
    if (c.database == options.platform_database) {
      throw Exception("company database " + c.database + " has the platform database's name");
    }
    if (c.id.empty()) throw Exception("company of database " + c.database + " has no id");
    if (!ids.insert(c.id).second) throw Exception("company id " + c.id + " is given twice");
    if (!databases.insert(c.database).second) {
      throw Exception("company database " + c.database + " is given twice");
    }
  }
}

// The databases as schemas of the server's database, each built in one transaction: dropped
// when they exist, created from the shipped schema, the platform's with one VLTCM row per
// company.
void CreateSchemas(const InstallationOptions& options, const std::string& conninfo) {
  PostgresDatabase db = PostgresDatabase::Connect(conninfo);
  // On success create leaves its transaction open: SET LOCAL keeps search_path on the new schema
  // until the transaction ends, so the caller can add to it before committing. On an error it
  // rolls back and rethrows.
  const auto create = [&db](const std::string& name, std::string_view schema) {
    // Names are held in the installation's code page; the server gets them as UTF-8, quoted.
    const std::string quoted = QuotePostgresIdentifier(ToUtf8(name));
    db.Exec("BEGIN");
    try {
      db.Exec("DROP SCHEMA IF EXISTS " + quoted + " CASCADE; CREATE SCHEMA " + quoted +
              "; SET LOCAL search_path TO " + quoted);
      db.Exec(schema);
    } catch (...) {
      db.Exec("ROLLBACK");
      throw;
    }
  };
  create(options.platform_database, PostgresPlatformSchemaSql());
  // The VLTCM rows go into the platform schema's still-open transaction, where search_path points
  // at it, so they commit together with the schema.
  for (const auto& c : options.companies) {
    db.Query("INSERT INTO VLTCM (CM001, CM002, CM003) VALUES ($1, $2, $3)",
             {ToUtf8(c.id), ToUtf8(c.database), ToUtf8(c.name)});
  }
  db.Exec("COMMIT");
  // Each company schema is built and committed on its own.
  for (const auto& c : options.companies) {
    create(c.database, PostgresCompanySchemaSql());
    db.Exec("COMMIT");
  }
}

}  // namespace

std::string PostgresDataSource(const PostgresLocation& location) {
  // A colon in the host marks IPv6, which needs brackets to keep the port apart: "::1", 5432, "T"
  // gives "[::1]:5432/T".
  const bool ipv6 = location.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + location.host + "]" : location.host) + ":" + std::to_string(location.port) +
         "/" + location.database;
}

std::string PostgresLocationConnInfo(const PostgresLocation& location, const std::string& user,
                                     const std::string& password) {
  return PostgresConnInfo({location.host, location.port, location.database, user, password});
}

Installation BuildInstallation(const InstallationOptions& options) {
  CheckOptions(options);
  Installation inst;
  std::error_code ec;
  // Absolute and normalized, so every path written into the registry and the INI is absolute and
  // has no "." or ".." parts.
  inst.directory = fs::absolute(options.directory, ec).lexically_normal();
  if (ec) Fail(options.directory, "resolve", ec.message());
  inst.server_dir = inst.directory / "server";
  inst.data_dir = options.data_subdirectory.empty() ? inst.directory
                                                    : inst.directory / options.data_subdirectory;
  inst.log_dir = inst.directory / "log";
  inst.ini_file = inst.server_dir / "TessaryS.ini";
  inst.registry_file = inst.directory / "registry.reg";
  for (const auto& dir : {inst.server_dir, inst.log_dir}) MakeDirectory(dir);
  // With PostgreSQL nothing is stored in data_dir, so it is not created.
  if (!options.postgres) MakeDirectory(inst.data_dir);

  // The registry file is UTF-8; the INI file holds texts in the installation's code page.
  const std::string server_text = RegString(inst.server_dir.string());
  std::string registry = "Windows Registry Editor Version 5.00\n\n[" + std::string(kTessaryKey) +
                         "]\n\"ServerPath\"=" + server_text + "\n\"ClientPath\"=" + server_text +
                         "\n";
  if (options.upgrader) {
    registry +=
        "\n[" + std::string(kUpgraderKey) + "]\n\"GoAhead\"=" + RegString(*options.upgrader) + "\n";
  }
  // With PostgreSQL the registry also selects the postgres engine and dialect under the provider's
  // key.
  if (options.postgres) {
    registry +=
        "\n[HKEY_CLASSES_ROOT\\SQLOLEDB.1]\n"
        "\"Engine\"=\"postgres\"\n"
        "\"Dialect\"=\"postgres\"\n";
  }
  WriteFile(inst.registry_file, registry);
  std::string ini;
  // line and key append to ini in call order, so the sections come out in the order below;
  // UICodePage is left out when it is empty.
  const auto line = [&ini](std::string_view text) { (ini += text) += '\n'; };
  const auto key = [&ini](std::string_view name, std::string_view value) {
    (((ini += name) += '=') += value) += '\n';
  };
  line("[CodePage]");
  if (!options.ui_code_page.empty()) key("UICodePage", options.ui_code_page);
  key("DBCodePage", options.db_code_page);
  line("\n[DBE Setting]");
  key("MainDBType", "MSSQL");
  key("MainDBName", options.platform_database);
  key("MainServerName",
      options.postgres ? PostgresDataSource(*options.postgres) : FromOsPath(inst.data_dir));
  key("MainUserName", options.user_name);
  // The password is stored through EncodeSQLSa, not as plain text.
  key("XXXXXX", EncodeSQLSa(options.password));
  line("\n[BATCH Setting]");
  key("BATCHPath", FromOsPath(inst.log_dir));
  key("WEBPAGE", options.web_page);
  // Goes through WriteSecretFile because it holds the stored password.
  WriteSecretFile(inst.ini_file, ini);
  // Each embedded package keeps its relative path, so CHS/TdmBatch.Lng lands in
  // server_dir/MultiLanguage/CHS.
  for (const auto& file : detail::LanguagePackageFiles()) {
    WriteFile(inst.server_dir / "MultiLanguage" / fs::path(file.path), file.bytes);
  }

  // The PostgreSQL build ends here: platform_database and company_databases stay empty and the
  // connection string is filled in instead.
  if (options.postgres) {
    inst.postgres_conninfo = PostgresLocationConnInfo(*options.postgres, ToUtf8(options.user_name),
                                                      ToUtf8(options.password));
    CreateSchemas(options, inst.postgres_conninfo);
    return inst;
  }
  inst.platform_database = inst.data_dir / (options.platform_database + ".sqlite");
  SqliteFile platform = CreateDatabase(inst.platform_database, PlatformSchemaSql());
  // All company rows share one transaction, one sync instead of one per insert.
  platform.Run("BEGIN");
  for (const auto& c : options.companies) {
    platform.Run("INSERT INTO VLTCM (CM001, CM002, CM003) VALUES (?, ?, ?)",
                 {ToUtf8(c.id), ToUtf8(c.database), ToUtf8(c.name)});
  }
  platform.Run("COMMIT");
  for (const auto& c : options.companies) {
    inst.company_databases.push_back(inst.data_dir / (c.database + ".sqlite"));
    CreateDatabase(inst.company_databases.back(), CompanySchemaSql());
  }
  return inst;
}

}  // namespace tessary
