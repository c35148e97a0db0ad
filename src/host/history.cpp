#include "host/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>

#include "common/text.h"
#include "config/tessary_ini.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace tessary::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr const char* kReportExtension = ".jsonl";

int IntSetting(const std::string& ini, const char* key, int fallback) {
  const std::string text = Trim(ReadProfileString(ini, "BATCH Setting", key, ""));
  if (text.empty()) return fallback;
  try {
    size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used == text.size() && value >= 0) return value;
  } catch (const std::exception&) {
  }
  throw Exception("\"" + std::string(key) + "\" of [BATCH Setting] in " + ToUtf8(ini) + " is \"" +
                  ToUtf8(text) + "\": write a whole number of 0 or more");
}

// The reports of dir, oldest first: their names begin with the start time.
std::vector<fs::path> Reports(const fs::path& dir) {
  std::vector<fs::path> reports;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    // A link is never an entry: removing or reading through it would reach elsewhere.
    if (p.extension() == kReportExtension &&
        it->symlink_status(ec).type() == fs::file_type::regular) {
      reports.push_back(p);
    }
  }
  std::sort(reports.begin(), reports.end());
  return reports;
}

// The copies of the batch log that belong to a report: its stem with the log's extension.
std::vector<fs::path> LogCopies(const fs::path& report) {
  std::vector<fs::path> copies;
  for (const char* ext : {".htm", ".preview.html"}) {
    fs::path copy = report;
    copy.replace_extension(ext);
    std::error_code ec;
    if (fs::symlink_status(copy, ec).type() == fs::file_type::regular) copies.push_back(copy);
  }
  return copies;
}

json FirstAndLast(const fs::path& report, json& last) {
  std::ifstream in(report, std::ios::binary);
  std::string first;
  std::getline(in, first);
  // The end record is the last line; a long report is read from its tail only.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  const std::streamoff tail = std::min<std::streamoff>(size, 1 << 16);
  in.seekg(size - tail);
  std::string text(static_cast<size_t>(tail), '\0');
  in.read(text.data(), tail);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t nl = text.rfind('\n');
  last = json::parse(nl == std::string::npos ? text : text.substr(nl + 1), nullptr, false);
  return json::parse(first, nullptr, false);
}

std::string Field(const json& j, const char* key) {
  if (!j.is_object()) return "";
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string Duration(const json& seconds) {
  if (!seconds.is_number()) return "";
  const long s = std::lround(seconds.get<double>());
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

}  // namespace

std::optional<HistorySettings> ReadHistorySettings() {
  const TTessaryIniS ini;
  if (!ini.ErrorCode.empty() || ini.IniFileName.empty()) return std::nullopt;
  std::string dir = Trim(ReadProfileString(ini.IniFileName, "BATCH Setting", "HistoryPath", ""));
  if (dir.empty()) {
    const std::string logs =
        Trim(ReadProfileString(ini.IniFileName, "BATCH Setting", "BATCHPath", ""));
    if (logs.empty()) return std::nullopt;
    dir = IncludeTrailingBackslash(logs) + "history";
  }
  HistorySettings s;
  s.directory = ToOsPath(dir);
  s.keep_days = IntSetting(ini.IniFileName, "HistoryDays", 90);
  s.keep_runs = IntSetting(ini.IniFileName, "HistoryRuns", 0);
  return s;
}

std::string HistoryStem(std::time_t started, const std::string& queue) {
  std::tm local{};
  localtime_r(&started, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string safe;
  for (unsigned char c : ToUtf8(queue)) {
    safe += std::isalnum(c) != 0 || c == '-' || c == '_' ? static_cast<char>(c) : '_';
  }
  // A name the file system takes, whatever the queue (the run refuses a queue over 40 bytes).
  if (safe.size() > 40) safe.resize(40);
  if (safe.empty()) safe = "_";
  return std::string(stamp) + "-" + safe + "-" + std::to_string(::getpid());
}

NewFile CreateHistoryFile(const fs::path& dir, const std::string& stem,
                          const std::string& extension) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    throw Exception("cannot make the history directory " + dir.string() + ": " +
                    (ec ? ec.message() : std::string("a file has its name")) +
                    " (set HistoryPath in [BATCH Setting] of TessaryS.ini)");
  }
  for (int n = 1; n < 1000; ++n) {
    const fs::path path = dir / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + extension);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return {path, fd};
    if (errno != EEXIST) {
      throw Exception("cannot create " + path.string() + ": " + std::strerror(errno));
    }
  }
  throw Exception("cannot create a history file " + stem + extension + " in " + dir.string() +
                  ": every name is taken");
}

fs::path CopyIntoHistory(const fs::path& from, const fs::path& report) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) throw Exception("cannot read " + from.string() + ": " + std::strerror(errno));
  // The copy's name is the report's stem and the log's extension (".htm", ".preview.html").
  const std::string name = from.filename().string();
  const size_t dot = name.find('.');
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  NewFile out;
  try {
    out = CreateHistoryFile(report.parent_path(), report.stem().string(), extension);
  } catch (...) {
    ::close(in);
    throw;
  }
  char buffer[1 << 16];
  ssize_t n = 0;
  bool ok = true;
  int error = 0;
  while (ok && (n = ::read(in, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      error = errno;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out.fd, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        error = w < 0 ? errno : EIO;
      } else {
        done += w;
      }
    }
  }
  ::close(in);
  if (::close(out.fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(out.path.c_str());
    throw Exception("cannot copy the batch log to " + out.path.string() + ": " +
                    std::strerror(error));
  }
  return out.path;
}

std::vector<std::string> PruneHistory(const HistorySettings& settings, const fs::path& keep) {
  std::vector<std::string> problems;
  std::vector<fs::path> reports = Reports(settings.directory);
  const auto remove_entry = [&](const fs::path& report) {
    std::vector<fs::path> files = LogCopies(report);
    files.push_back(report);
    for (const fs::path& f : files) {
      std::error_code ec;
      if (!fs::remove(f, ec) && ec) problems.push_back(f.string() + ": " + ec.message());
    }
  };
  std::vector<fs::path> kept;
  for (const fs::path& report : reports) {
    std::error_code ec;
    const auto written = fs::last_write_time(report, ec);
    const auto age = fs::file_time_type::clock::now() - written;
    const bool old =
        settings.keep_days > 0 && !ec && age > std::chrono::hours(24) * settings.keep_days;
    if (old && report != keep) {
      remove_entry(report);
    } else {
      kept.push_back(report);
    }
  }
  if (settings.keep_runs > 0 && kept.size() > static_cast<size_t>(settings.keep_runs)) {
    size_t excess = kept.size() - static_cast<size_t>(settings.keep_runs);
    for (const fs::path& report : kept) {
      if (excess == 0) break;
      if (report == keep) continue;
      remove_entry(report);
      --excess;
    }
  }
  return problems;
}

std::vector<json> ReadHistory(const fs::path& dir) {
  std::vector<json> entries;
  for (const fs::path& report : Reports(dir)) {
    json end;
    const json run = FirstAndLast(report, end);
    if (!run.is_object() || Field(run, "record") != "run") continue;  // not a run report
    const bool finished = end.is_object() && Field(end, "record") == "end";
    const std::vector<fs::path> logs = LogCopies(report);
    json e = {
        {"report", report.string()},
        {"log", logs.empty() ? json(nullptr) : json(logs.front().string())},
        {"queue", run.value("queue", json(nullptr))},
        {"company", run.value("company", json(nullptr))},
        {"preview", run.value("preview", false)},
        {"started", run.value("started", json(nullptr))},
        {"finished", finished ? end.value("finished", json(nullptr)) : json(nullptr)},
        {"durationSeconds", finished ? end.value("durationSeconds", json(nullptr)) : json(nullptr)},
        {"status", finished ? end.value("status", json("unknown")) : json("unfinished")},
        {"exitStatus", finished ? end.value("exitStatus", json(nullptr)) : json(nullptr)}};
    const json counts = finished ? end.value("counts", json::object()) : json::object();
    e["committed"] = counts.value("committed", 0);
    e["rolledBack"] = counts.value("rolledBack", 0);
    e["skipped"] = finished ? end.value("skipReasons", json::object()) : json::object();
    e["approvalsFailed"] = finished ? end.value("approvalsFailed", 0) : 0;
    entries.push_back(std::move(e));
  }
  return entries;
}

int RunHistoryCommand(const HistoryArgs& args) {
  const std::optional<HistorySettings> settings = ReadHistorySettings();
  if (!settings) {
    throw Exception(
        "the installation has no history directory: set BATCHPath (or HistoryPath) in "
        "[BATCH Setting] of TessaryS.ini");
  }
  std::vector<json> entries = ReadHistory(settings->directory);
  if (args.last && static_cast<size_t>(*args.last) < entries.size()) {
    entries.erase(entries.begin(), entries.end() - *args.last);
  }
  if (args.json) {
    std::cout << json({{"directory", settings->directory.string()}, {"runs", entries}}).dump(2)
              << "\n";
    return 0;
  }
  std::cout << "History: " << settings->directory.string() << " (" << entries.size()
            << (entries.size() == 1 ? " run" : " runs") << ")\n";
  for (const json& e : entries) {
    int skipped = 0;
    for (const auto& [reason, n] : e["skipped"].items()) skipped += n.get<int>();
    const auto text = [&](const char* key) {
      const json& v = e[key];
      return v.is_string() ? v.get<std::string>() : v.is_null() ? std::string("-") : v.dump();
    };
    std::cout << "\n"
              << text("started") << "  queue " << text("queue") << ", company " << text("company")
              << (e["preview"].get<bool>() ? " (preview)" : "") << "\n"
              << "  status:    " << text("status")
              << (e["exitStatus"].is_null() ? "" : " (exit " + text("exitStatus") + ")")
              << ", duration "
              << (Duration(e["durationSeconds"]).empty() ? std::string("-")
                                                         : Duration(e["durationSeconds"]))
              << "\n"
              << "  documents: " << text("committed") << " committed, " << text("rolledBack")
              << " rolled back, " << skipped << " skipped, " << text("approvalsFailed")
              << " approvals failed\n"
              << "  report:    " << text("report") << "\n"
              << "  log:       " << text("log") << "\n";
  }
  return 0;
}

}  // namespace tessary::host
