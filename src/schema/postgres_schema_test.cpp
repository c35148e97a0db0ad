// The PostgreSQL schema and installations on a server, against the tests' throwaway server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "config/tessary_ini.h"
#include "platform/ascii.h"
#include "platform/exception.h"
#include "platform/registry_file.h"
#include "schema/installation.h"
#include "schema/postgres_database.h"
#include "schema/schema.h"
#include "schema/sqlite_file.h"
#include "support/postgres_server.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using test_support::TestPostgresDatabase;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class PostgresSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    const test_support::PostgresServer* server = test_support::TestPostgresServer(&why);
    if (server == nullptr) GTEST_SKIP() << why;
    database_ = std::make_unique<TestPostgresDatabase>(*server);
  }

  std::unique_ptr<TestPostgresDatabase> database_;
};

// A schema as lines "TABLE.COLUMN kind null|not-null default" (kind: text, integer or real),
// "TABLE key(COLUMN, ...)" for its primary key and "TABLE unique|index NAME(COLUMN, ...)".
using Shape = std::set<std::string>;

Shape SqliteShape(std::string_view schema) {
  SqliteFile db = SqliteFile::Create(":memory:");
  db.Run(schema);
  Shape shape;
  for (const std::string& table :
       db.Run("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    std::string key;
    for (const std::string& row :
         db.Run("SELECT name || ' ' || CASE WHEN type LIKE '%TEXT%' THEN 'text' WHEN type LIKE "
                "'%INT%' THEN 'integer' ELSE 'real' END || ' ' || CASE WHEN \"notnull\" THEN "
                "'not-null' ELSE 'null' END || ' ' || coalesce(dflt_value, '-'), pk FROM "
                "pragma_table_info(?) ORDER BY pk",
                {table})) {
      const size_t bar = row.rfind('|');
      shape.insert(table + "." + row.substr(0, bar));
      if (row.substr(bar + 1) != "0")
        key += (key.empty() ? "" : ", ") + row.substr(0, row.find(' '));
    }
    if (!key.empty()) shape.insert(table + " key(" + key + ")");
    for (const std::string& index :
         db.Run("SELECT name || '|' || CASE WHEN \"unique\" THEN 'unique' ELSE 'index' END FROM "
                "pragma_index_list(?) WHERE origin = 'c'",
                {table})) {
      const std::string name = index.substr(0, index.find('|'));
      std::string columns;
      for (const std::string& c :
           db.Run("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {name})) {
        columns += (columns.empty() ? "" : ", ") + c;
      }
      shape.insert(table + " " + index.substr(index.find('|') + 1) + " " + name + "(" + columns +
                   ")");
    }
  }
  return shape;
}

Shape PostgresShape(PostgresDatabase& db, std::string_view schema) {
  Shape shape;
  for (const std::string& row :
       db.Run("SELECT upper(table_name) || '.' || upper(column_name) || ' ' || CASE WHEN "
              "data_type LIKE '%char%' THEN 'text' WHEN data_type = 'integer' THEN 'integer' ELSE "
              "'real' END || ' ' || CASE WHEN is_nullable = 'YES' THEN 'null' ELSE 'not-null' END "
              "|| ' ' || coalesce(regexp_replace(column_default, '::[a-z ]+$', ''), '-') FROM "
              "information_schema.columns WHERE table_schema = $1",
              {std::string(schema)})) {
    shape.insert(row);
  }
  for (const std::string& row :
       db.Run("SELECT upper(t.relname) || ' ' || CASE WHEN x.indisprimary THEN 'key' WHEN "
              "x.indisunique THEN 'unique ' || upper(i.relname) ELSE 'index ' || upper(i.relname) "
              "END || '(' || (SELECT string_agg(upper(a.attname), ', ' ORDER BY k.n) FROM "
              "unnest(x.indkey) WITH ORDINALITY AS k(attnum, n) JOIN pg_attribute a ON "
              "a.attrelid = t.oid AND a.attnum = k.attnum) || ')' FROM pg_index x JOIN pg_class i "
              "ON i.oid = x.indexrelid JOIN pg_class t ON t.oid = x.indrelid JOIN pg_namespace n "
              "ON n.oid = t.relnamespace WHERE n.nspname = $1",
              {std::string(schema)})) {
    shape.insert(row);
  }
  return shape;
}

TEST_F(PostgresSchemaTest, HasTheTablesColumnsAndKeysOfTheEmbeddedSchema) {
  PostgresDatabase db = PostgresDatabase::Connect(database_->ConnInfo());
  struct Case {
    std::string_view name, sqlite, postgres;
  };
  const Case cases[] = {{"company", CompanySchemaSql(), PostgresCompanySchemaSql()},
                        {"platform", PlatformSchemaSql(), PostgresPlatformSchemaSql()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.Exec("CREATE SCHEMA " + std::string(c.name) + "; SET search_path TO " + std::string(c.name));
    db.Exec(c.postgres);
    const Shape sqlite = SqliteShape(c.sqlite);
    EXPECT_GT(sqlite.size(), 20u);
    EXPECT_EQ(PostgresShape(db, c.name), sqlite);
  }
}

TEST_F(PostgresSchemaTest, TextsCompareWithoutLetterCaseAndKeysHoldOnce) {
  PostgresDatabase db = PostgresDatabase::Connect(database_->ConnInfo());
  db.Exec("CREATE SCHEMA c; SET search_path TO c");
  db.Exec(PostgresCompanySchemaSql());
  db.Exec("INSERT INTO ADMMF (MF001, MF004) VALUES ('Admin', 'G1'), ('guest', 'G2')");
  EXPECT_THAT(db.Run("SELECT MF004 FROM ADMMF WHERE MF001 = 'ADMIN'"), ElementsAre("G1"));
  EXPECT_THAT(db.Run("SELECT MF001 FROM ADMMF ORDER BY MF001 DESC"), ElementsAre("guest", "Admin"));
  EXPECT_THAT([&] { db.Exec("INSERT INTO ADMMF (MF001) VALUES ('GUEST')"); },
              ::testing::ThrowsMessage<Exception>(HasSubstr("duplicate key")));
  // An empty exchange rate is refused, as SQL Server refuses it.
  EXPECT_THROW(db.Query("INSERT INTO ACRTA (TA001, TA002, TA010) VALUES ('A', '1', $1)", {""}),
               Exception);
}

TEST_F(PostgresSchemaTest, BuildsAnInstallationWhoseDatabasesAreSchemas) {
  const fs::path dir =
      fs::temp_directory_path() / ("tessary-pg-installation-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  InstallationOptions options;
  options.directory = dir;
  options.platform_database = "PLAT";
  options.companies = {{"C1", "DB1", "First"}, {"C2", "DB2", "Second"}};
  options.user_name = database_->server().user;
  options.password = database_->server().password;
  options.postgres =
      PostgresLocation{database_->server().host, database_->server().port, database_->name()};
  for (int build = 1; build <= 2; ++build) {
    SCOPED_TRACE("build " + std::to_string(build));
    const Installation inst = BuildInstallation(options);
    EXPECT_FALSE(fs::exists(inst.data_dir));
    PostgresDatabase db = PostgresDatabase::Connect(inst.postgres_conninfo);
    // Building again starts over: the row of the first build is gone.
    EXPECT_THAT(db.Run("SELECT COUNT(*) FROM \"DB1\".ACRTA"), ElementsAre("0"));
    db.Exec("INSERT INTO \"DB1\".ACRTA (TA001, TA002) VALUES ('A1', '0001')");
    EXPECT_THAT(db.Run("SELECT CM001 || '=' || CM002 FROM \"PLAT\".VLTCM ORDER BY CM001"),
                ElementsAre("C1=DB1", "C2=DB2"));

    const RegistryFile registry = RegistryFile::Load(inst.registry_file);
    EXPECT_EQ(registry.Value("HKEY_CLASSES_ROOT\\SQLOLEDB.1", "Engine"), "postgres");
    EXPECT_EQ(registry.Value("HKEY_CLASSES_ROOT\\SQLOLEDB.1", "Dialect"), "postgres");
    setenv("TESSARY_REGISTRY", inst.registry_file.c_str(), 1);
    const TTessaryIniS ini;
    EXPECT_EQ(ini.GetMainServerName(),
              "127.0.0.1:" + std::to_string(database_->server().port) + "/" + database_->name());
    unsetenv("TESSARY_REGISTRY");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tessary
