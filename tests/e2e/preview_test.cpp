// Previews and run reports on the demo installation: a preview leaves every table as it was and
// shows what the run then does, document by document; a preview beside a run, or one that is
// killed, changes nothing of what the run leaves; a report's figures are the database's; its web
// page renders in a browser.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "database_dump.h"
#include "demo/demo_company.h"
#include "host/run_params.h"
#include "host_process.h"
#include "platform/process_identity.h"
#include "receivables.h"
#include "schema/sqlite_file.h"
#include "temp_dir.h"

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One JSON value per line; json::parse throws on a malformed or cut line, which ends the test with
// the exception, and an empty or missing file gives an empty vector.
std::vector<json> ReadRecords(const fs::path& file) {
  std::vector<json> records;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) records.push_back(json::parse(line));
  return records;
}

// Keeps the document records in file order, so the i-th entries of two reports can be compared
// pairwise.
std::vector<json> Documents(const std::vector<json>& records) {
  std::vector<json> docs;
  for (const json& r : records) {
    if (r["record"] == "document") docs.push_back(r);
  }
  return docs;
}

// The columns of a row that SqliteFile::Run joined with "|".
std::vector<std::string> Split(std::string row) {
  std::vector<std::string> parts;
  for (size_t at; (at = row.find('|')) != std::string::npos; row.erase(0, at + 1)) {
    parts.push_back(row.substr(0, at));
  }
  parts.push_back(row);
  return parts;
}

// Whole file in binary mode, so CR LF line ends stay intact for exact comparisons; a missing file
// gives "".
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PreviewTest : public TempDirTest {
 protected:
  demo::DemoInstallation Demo(const std::string& name, int documents) {
    demo::DemoInstallation d = demo::BuildDemoInstallation(dir_ / name, {.documents = documents});
    // Write-ahead logging from the start, as after a first run: the tests read while runs go.
    for (const fs::path& db : Databases(d)) SqliteFile::Open(db).Run("PRAGMA journal_mode=WAL");
    return d;
  }

  // The company databases first, then the platform database, in the same order every time, so that
  // two dumps line up.
  static std::vector<fs::path> Databases(const demo::DemoInstallation& d) {
    std::vector<fs::path> files = d.installation.company_databases;
    files.push_back(d.installation.platform_database);
    return files;
  }

  // Every table of every database of the installation.
  static std::string Dump(const demo::DemoInstallation& d,
                          const std::set<std::string>& masked = {}) {
    // Each database's dump is headed by its file name; masked columns are handed to DumpDatabase,
    // so two dumps can compare equal where only those columns differ.
    std::string dump;
    for (const fs::path& db : Databases(d)) {
      dump += "DATABASE " + db.filename().string() + "\n" + DumpDatabase(db, masked);
    }
    return dump;
  }

  // The host's arguments for the demo's run, writing its report to report.
  static std::vector<std::string> RunArgs(const demo::DemoInstallation& d, const fs::path& report,
                                          bool preview) {
    // Every run writes JSON to standard output and a line-by-line report to the given path; a
    // preview only adds --preview at the end.
    std::vector<std::string> args = {"run",
                                     "--registry",
                                     d.installation.registry_file.string(),
                                     "--params",
                                     host::VariantToJson(demo::RunParams()),
                                     "--json",
                                     "--report",
                                     report.string()};
    if (preview) args.push_back("--preview");
    return args;
  }

  // Expects exit 0; json::parse throws on output that is not JSON, which ends the test.
  json Run(const demo::DemoInstallation& d, const fs::path& report, bool preview) {
    const HostResult r = RunHost(RunArgs(d, report, preview), dir_);
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    return json::parse(r.output);
  }
};

// A preview and then a real run on the same installation: the dump after the preview must equal
// the one before, and the preview's report must match the run's document by document.
TEST_F(PreviewTest, APreviewLeavesEveryTableAsItWasAndTheRunThenDoesWhatItShowed) {
  const demo::DemoInstallation d = Demo("inst", 60);
  SqliteFile db = SqliteFile::Open(d.company_database);
  // An earlier run committed a document and ended before it submitted it.
  const std::string left = db.Run(
      "SELECT TA001 || '|' || TA002 || '|' || TA003 FROM ACRTA WHERE TA001 = '6101' AND "
      "TA025 = 'N' ORDER BY TA002 LIMIT 1")[0];
  // The part of this process's identity before the first '|'; the VLTPD row inserted below keeps
  // this host name but differs from the current process in the rest, and ties the document to
  // queue QOLD.
  const std::string host = ProcessIdentity().substr(0, ProcessIdentity().find('|'));
  db.Run(
      "INSERT INTO VLTPD (PD001, PD002, PD003, PD004, PD005, PD006) SELECT 'Sorv07', TA001, "
      "TA002, TA003, ?, 'QOLD' FROM ACRTA WHERE TA001 || '|' || TA002 || '|' || TA003 = ?",
      {host + "|an-earlier-boot|4242|1|1", left});
  // Documents that existed before either run, used below to tell new invoices from old ones and to
  // check how many rows were added.
  const std::vector<std::string> earlier = db.Run("SELECT TA001 || '-' || TA002 FROM ACRTA");
  const std::string before = Dump(d);
  // Makes sure the dump covers these tables and the leftover row, so equal dumps mean something.
  ASSERT_THAT(before,
              AllOf(HasSubstr("TABLE VLTPD"), HasSubstr("'QOLD'"), HasSubstr("TABLE VLTUR")));

  const json preview = Run(d, dir_ / "preview.jsonl", true);
  EXPECT_EQ(Dump(d), before) << "the preview changed the databases";
  const json real = Run(d, dir_ / "run.jsonl", false);

  // The preview's result tells what waits and ends with the run's summary.
  const std::string summary =
      "Commits: " + std::to_string(d.seeded.open_documents) + " Records, RollBacks: 0 Records; ";
  EXPECT_THAT(preview["resultText"].get<std::string>(),
              AllOf(HasSubstr("Preview: 1 receivable documents that an earlier run (queue QOLD) "
                              "committed and did not submit wait; the next run submits them "
                              "first; "),
                    HasSubstr("Preview: every document was rolled back; nothing was written or "
                              "submitted; "),
                    EndsWith(summary)));
  EXPECT_THAT(real["resultText"].get<std::string>(),
              AllOf(HasSubstr("Submitted first: 1 receivable documents"), EndsWith(summary)));
  // After the real run the leftover document is marked submitted.
  EXPECT_EQ(
      db.Run("SELECT TA025 FROM ACRTA WHERE TA001 || '|' || TA002 || '|' || TA003 = ?", {left})[0],
      "Y");

  // Its batch log has a name of its own and says first what it is.
  const std::string log = preview["logFile"];
  EXPECT_THAT(log, EndsWith("_DEMO.preview.html"));
  EXPECT_NE(log, real["logFile"].get<std::string>());
  // The header starts with a line of 69 '=' and uses CR LF line ends, which ReadFile keeps.
  EXPECT_THAT(ReadFile(log), HasSubstr(std::string(69, '=') +
                                       "\r\nPreview: every document is rolled back; nothing is "
                                       "written, numbered, approved or submitted\r\n"));
  EXPECT_EQ(preview["reportFile"], (dir_ / "preview.jsonl").string());

  // Document by document, field by field, the preview showed what the run did.
  const std::vector<json> shown = ReadRecords(dir_ / "preview.jsonl");
  const std::vector<json> done = ReadRecords(dir_ / "run.jsonl");
  // The first record of each report says whether it came from a preview.
  EXPECT_EQ(shown.front()["preview"], true);
  EXPECT_EQ(done.front()["preview"], false);
  ASSERT_EQ(Documents(shown).size(), Documents(done).size());
  for (size_t i = 0; i < Documents(done).size(); ++i) {
    EXPECT_EQ(Documents(shown)[i], Documents(done)[i]);
  }
  // With left "6101|0001|X", rfind('|') is 9, so the record must hold type "6101", number
  // substr(5, 4) = "0001" and invoiceDate "X"; the type is assumed to be four characters.
  EXPECT_EQ(shown[1], json({{"record", "leftover"},
                            {"type", left.substr(0, 4)},
                            {"number", left.substr(5, left.rfind('|') - 5)},
                            {"invoiceDate", left.substr(left.rfind('|') + 1)},
                            {"queue", "QOLD"},
                            {"state", "waiting"}}));
  // In the run's report the same leftover record reads submitted.
  EXPECT_EQ(done[1]["state"], "submitted");

  // The report's figures are the database's.
  const json& end = done.back();
  EXPECT_EQ(end["record"], "end");
  EXPECT_EQ(end["resultText"], real["resultText"]);
  EXPECT_EQ(end["counts"]["committed"], d.seeded.open_documents);
  EXPECT_EQ(end["counts"]["rolledBack"], 0);
  EXPECT_GT(end["counts"]["skipped"], 0) << "the demo has documents of another company's route";
  // ACRTA grows by exactly the seeded open documents.
  EXPECT_EQ(std::stoll(db.Run("SELECT COUNT(*) FROM ACRTA")[0]),
            static_cast<int64_t>(earlier.size()) + d.seeded.open_documents);
  std::map<std::string, std::array<double, 5>> sums;  // documents and the four totals
  // Each document is checked against the rows it produced and, if committed, added to the totals
  // of its source's currency.
  for (const json& doc : Documents(done)) {
    const json& source = doc["source"];
    const std::string source_key =
        source["type"].get<std::string>() + "-" + source["number"].get<std::string>();
    SCOPED_TRACE(source_key);
    // New invoice keys whose lines point back at this source, leaving out lines with TB012 'V' and
    // any document that existed before the runs.
    std::vector<std::string> invoiced;
    for (const std::string& key : db.Run("SELECT DISTINCT TB001 || '-' || TB002 FROM ACRTB "
                                         "WHERE TB005 || '-' || TB006 = ? AND TB012 <> 'V'",
                                         {source_key})) {
      if (std::find(earlier.begin(), earlier.end(), key) == earlier.end()) {
        invoiced.push_back(key);
      }
    }
    // A document that was not committed must have produced no invoice.
    if (doc["outcome"] != "committed") {
      EXPECT_THAT(invoiced, IsEmpty());
      continue;
    }
    const json& created = doc["document"];
    const std::string key =
        created["type"].get<std::string>() + "-" + created["number"].get<std::string>();
    // A committed document produced exactly one new invoice, the one the report names.
    EXPECT_THAT(invoiced, testing::ElementsAre(key));
    // Twelve columns: the first eight are compared as text with the report (the eighth counts the
    // invoice's lines), the last four are the totals compared as numbers.
    const std::vector<std::string> rows = db.Run(
        "SELECT TA003, TA004, TA009, TA020, TA021, TA044, TA045, (SELECT COUNT(*) FROM ACRTB "
        "WHERE TB001 = TA001 AND TB002 = TA002), TA029, TA030, TA017, TA018 FROM ACRTA WHERE "
        "TA001 || '-' || TA002 = ?",
        {key});
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<std::string> row = Split(rows[0]);
    // Twelve columns also rules out a value that held '|' and shifted the rest.
    ASSERT_EQ(row.size(), 12u);
    const json& due = created["dueDates"];
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 8),
              (std::vector<std::string>{created["invoiceDate"], created["customer"],
                                        source["currency"], due[0], due[1], due[2], due[3],
                                        std::to_string(created["lines"].get<int>())}));
    std::array<double, 4> totals{};
    for (int i = 0; i < 4; ++i) totals[i] = std::stod(row[8 + i]);
    EXPECT_DOUBLE_EQ(created["amount"].get<double>(), totals[0]);
    EXPECT_DOUBLE_EQ(created["tax"].get<double>(), totals[1]);
    EXPECT_DOUBLE_EQ(created["localAmount"].get<double>(), totals[2]);
    EXPECT_DOUBLE_EQ(created["localTax"].get<double>(), totals[3]);
    std::array<double, 5>& s = sums[source["currency"]];
    s[0] += 1;
    for (int i = 0; i < 4; ++i) s[i + 1] += totals[i];
  }
  // One currency entry in the end record for each currency seen among committed documents, with
  // counts equal and totals within 1e-6 of the sums.
  ASSERT_EQ(end["currencies"].size(), sums.size());
  for (const auto& [currency, s] : sums) {
    SCOPED_TRACE(currency);
    const json& c = end["currencies"][currency];
    EXPECT_EQ(c["documents"], s[0]);
    EXPECT_NEAR(c["amount"], s[1], 1e-6);
    EXPECT_NEAR(c["tax"], s[2], 1e-6);
    EXPECT_NEAR(c["localAmount"], s[3], 1e-6);
    EXPECT_NEAR(c["localTax"], s[4], 1e-6);
  }
  EXPECT_THAT(ReceivableFaults(d.company_database), IsEmpty());
}

TEST_F(PreviewTest, APreviewKilledInTheMiddleLeavesTheDatabaseAsItWasAndAReadableReport) {
  // Enough documents that the preview is still busy when the poll below has seen a few.
  const demo::DemoInstallation d = Demo("inst", 600);
  const std::string before = Dump(d);
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  // TMPDIR is set only while the preview starts, so only it inherits the directory, which must be
  // empty after the kill.
  setenv("TMPDIR", tmp.c_str(), 1);
  const fs::path report = dir_ / "preview.jsonl";
  HostProcess preview(RunArgs(d, report, true), dir_);
  unsetenv("TMPDIR");
  // Counts the newlines written so far, reopening the report on each call.
  const auto lines = [&] {
    std::ifstream in(report);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  };
  // Polls every millisecond until 40 lines are in the report or the preview has ended; with 600
  // documents it is then still in the middle.
  while (preview.Running() && lines() < 40)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(preview.Running()) << "the preview ended before it could be killed";
  preview.Kill();

  EXPECT_EQ(Dump(d), before) << "the killed preview changed the databases";
  EXPECT_TRUE(fs::is_empty(tmp)) << "the killed preview left files in the temporary directory";
  // What it did up to then reads as a report of an interrupted run.
  const HostResult r = RunHost({"report", report.string()}, dir_);
  EXPECT_EQ(r.status, 0) << r.errors;
  // A report without its end record reads as a preview that did not finish.
  EXPECT_THAT(r.output, AllOf(HasSubstr("Preview:     every document was rolled back"),
                              HasSubstr("Finished:    not finished: the report ends after ")));
}

// One preview and one run on the same installation at once must leave exactly what the same run
// leaves alone on a twin installation, apart from time columns.
TEST_F(PreviewTest, APreviewBesideARunLeavesWhatTheRunAloneLeaves) {
  const demo::DemoInstallation together = Demo("together", 60);
  const demo::DemoInstallation alone = Demo("alone", 60);
  // Both installations number with the test validator: the next free number, as the built-in
  // one gives it. Beside each other, the run that asks first is held inside its first document
  // until the other has asked too. A document that waits for the other run's write lock longer
  // than two seconds is rolled back, so a run without rollbacks waited no longer.
  for (const demo::DemoInstallation* d : {&together, &alone}) {
    // Both installations get the same block, so the lone run numbers and times out the same way as
    // the pair.
    std::ofstream(d->installation.registry_file, std::ios::app)
        << "\n[HKEY_CLASSES_ROOT\\ValidatorS.Class1]\n\"Library\"=\"" << SORV07_TEST_SERVERS
        << "\"\n\n[HKEY_CLASSES_ROOT\\SQLOLEDB.1]\n\"BusyTimeout\"=\"2000\"\n";
  }
  setenv("SORV07_TEST_NUMBERS", "NEXT", 1);
  setenv("SORV07_TEST_DB", "DEMO", 1);  // the validator's company, in each run's installation
  const fs::path meeting = dir_ / "meeting";
  fs::create_directories(meeting);
  // SORV07_TEST_RENDEZVOUS is set only while the two hosts start and is removed before the lone
  // run, which therefore never waits for a partner; the other two variables stay set until it is
  // done.
  setenv("SORV07_TEST_RENDEZVOUS", meeting.c_str(), 1);
  HostProcess preview(RunArgs(together, dir_ / "preview.jsonl", true), dir_);
  HostProcess run(RunArgs(together, dir_ / "together.jsonl", false), dir_);
  unsetenv("SORV07_TEST_RENDEZVOUS");
  EXPECT_EQ(preview.Wait(), 0) << preview.Output() << preview.Errors();
  EXPECT_EQ(run.Wait(), 0) << run.Output() << run.Errors();
  // The marker files first and second show that both hosts reached the meeting point.
  ASSERT_TRUE(fs::exists(meeting / "first") && fs::exists(meeting / "second"))
      << "the runs did not overlap as planned";

  const json by_itself = Run(alone, dir_ / "alone.jsonl", false);
  unsetenv("SORV07_TEST_DB");
  unsetenv("SORV07_TEST_NUMBERS");

  const std::string summary = "Commits: " + std::to_string(together.seeded.open_documents) +
                              " Records, RollBacks: 0 Records; ";
  EXPECT_THAT(json::parse(run.Output())["resultText"].get<std::string>(), EndsWith(summary));
  EXPECT_THAT(by_itself["resultText"].get<std::string>(), EndsWith(summary));
  // For the preview only the absence of rollbacks is required.
  EXPECT_THAT(json::parse(preview.Output())["resultText"].get<std::string>(),
              HasSubstr(" Records, RollBacks: 0 Records; "));
  // The same documents, numbers, lines and totals, approved and with their user-defined fields;
  // only the times of the runs differ.
  const std::set<std::string> times = {"CREATE_DATE", "MODI_DATE", "QJ012",
                                       "UR001",       "UR004",     "UR006"};
  // Equal dumps also confirm that the preview running beside the run changed nothing itself.
  EXPECT_EQ(Dump(together, times), Dump(alone, times));
  EXPECT_EQ(Documents(ReadRecords(dir_ / "together.jsonl")),
            Documents(ReadRecords(dir_ / "alone.jsonl")));
}

// The browser of the machine, or "" when none is installed.
std::string Chromium() {
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/snap/bin/"}) {
      const std::string path = std::string(dir) + name;
      if (access(path.c_str(), X_OK) == 0) return path;
    }
  }
  return "";
}

// The pixels of a PNG file as RGB triples.
std::vector<png_byte> ReadPng(const fs::path& file, png_uint_32& width, png_uint_32& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<png_byte> pixels;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) return pixels;
  image.format = PNG_FORMAT_RGB;
  pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) pixels.clear();
  width = image.width;
  height = image.height;
  return pixels;
}

// The demo command with --no-run leaves as many open lines as a library-built twin with the same
// document count, and a preview of its printed run commits every open document and leaves those
// lines open.
TEST_F(PreviewTest, DemoWithoutItsRunLeavesEveryDocumentOpenForAPreview) {
  const fs::path dir = dir_ / "demo";
  const HostResult r =
      RunHost({"demo", "--dir", dir.string(), "--documents", "20", "--no-run", "--json"}, dir_);
  ASSERT_EQ(r.status, 0) << r.errors;
  const json j = json::parse(r.output);
  const demo::DemoInstallation twin = Demo("twin", 20);
  const demo::OpenWork open = demo::CountOpenWork(dir / "DEMO.sqlite");
  EXPECT_GT(open.lines, 0);
  EXPECT_EQ(open.lines, twin.seeded.open_lines);
  EXPECT_TRUE(fs::is_regular_file(j["module"].get<std::string>()));
  EXPECT_THAT(j["run"].get<std::string>(),
              HasSubstr("tessary-batch run --registry '" + j["registry"].get<std::string>() + "'"));
  // The module installed, a preview of the demo's own run shows every open document.
  const HostResult preview = RunHost(
      {"run", "--registry", j["registry"], "--params", host::VariantToJson(demo::RunParams()),
       "--preview", "--report", (dir_ / "preview.jsonl").string()},
      dir_);
  ASSERT_EQ(preview.status, 0) << preview.errors;
  int64_t committed = 0;
  for (const json& doc : Documents(ReadRecords(dir_ / "preview.jsonl"))) {
    // A true comparison adds 1, so this counts the committed documents.
    committed += doc["outcome"] == "committed";
  }
  EXPECT_EQ(committed, twin.seeded.open_documents);
  EXPECT_EQ(demo::CountOpenWork(dir / "DEMO.sqlite").lines, open.lines);
}

TEST_F(PreviewTest, TheReportsWebPageRendersItsTablesInABrowser) {
  const std::string chromium = Chromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "no browser installed (chromium): the web page of a report is not rendered; "
                    "scripts/setup installs chromium";
  }
  const demo::DemoInstallation d = Demo("inst", 20);
  Run(d, dir_ / "run.jsonl", false);
  const fs::path page = dir_ / "report.html";
  const HostResult r =
      RunHost({"report", (dir_ / "run.jsonl").string(), "--html", page.string()}, dir_);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_THAT(r.output, HasSubstr("HTML page:   " + page.string()));

  const fs::path shot = dir_ / "page.png";
  const fs::path profile = dir_ / "browser-profile";
  // A headless screenshot of the page at 1280 by 1024, in a profile directory of the test's own,
  // ended by timeout after 120 seconds; its output goes to browser.log for the failure messages.
  const std::string command =
      "timeout 120 '" + chromium +
      "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--user-data-dir='" +
      profile.string() + "' --window-size=1280,1024 --screenshot='" + shot.string() + "' 'file://" +
      page.string() + "' >'" + (dir_ / "browser.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(dir_ / "browser.log");

  png_uint_32 width = 0, height = 0;
  const std::vector<png_byte> pixels = ReadPng(shot, width, height);
  ASSERT_FALSE(pixels.empty()) << "no screenshot: " << ReadFile(dir_ / "browser.log");
  // Dark text, and the light blue of the tables' header rows.
  size_t text = 0, header = 0;
  // A pixel counts as text when its channels sum to less than 200, and as header when each channel
  // lies within 3 of the header colour.
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
    const int red = pixels[i], green = pixels[i + 1], blue = pixels[i + 2];
    if (red + green + blue < 200) ++text;
    if (std::abs(red - 0xe8) < 4 && std::abs(green - 0xee) < 4 && std::abs(blue - 0xf5) < 4) {
      ++header;
    }
  }
  // For a 1280 by 1024 shot, all is 1,310,720, so more than 6,553 text pixels and more than 13,107
  // header pixels are required.
  const size_t all = static_cast<size_t>(width) * height;
  EXPECT_GT(text, all / 200) << "the page shows hardly any text";
  EXPECT_GT(header, all / 100) << "the page shows no table headers";
}

}  // namespace
}  // namespace tessary::e2e
