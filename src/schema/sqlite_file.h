#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tessary {

// A SQLite database file used directly, without the database components and their code-page
// conversion: for building installations, and for tests that look into one. Texts are UTF-8.
class SqliteFile {
 public:
  // Creates an empty database, replacing the file and SQLite's companion files (-wal, -shm,
  // -journal) when they exist. ":memory:" gives a database in memory.
  static SqliteFile Create(const std::filesystem::path& file);
  // Opens an existing database for reading and writing.
  static SqliteFile Open(const std::filesystem::path& file);

  // Runs every statement of sql in turn, binding params (as texts) to the "?" of a single
  // statement. Returns the rows the statements give, columns joined by "|", NULL as "<null>".
  // Raises Exception naming the file and SQLite's message when a statement fails.
  std::vector<std::string> Run(std::string_view sql, const std::vector<std::string>& params = {});

  sqlite3* get() const { return db_.get(); }

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  SqliteFile(std::unique_ptr<sqlite3, Close> db, std::filesystem::path file)
      : db_(std::move(db)), file_(std::move(file)) {}

  std::unique_ptr<sqlite3, Close> db_;
  std::filesystem::path file_;
};

}  // namespace tessary
