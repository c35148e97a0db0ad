// What a preview and a run report cost: for N open deliveries of 5 lines each, the host
// tessary-batch runs the job as a user would, four ways on the same seeded company (restored
// from a copy before each run): a run, a run with --report, a preview and a preview with
// --report. Each way runs --repeat times, the ways taking turns; the median counts.
//
//   preview_report_bench [--dir DIR] [--documents 10000] [--lines 5] [--repeat 3] [--approve]
//
// DIR (default /dev/shm when it exists, else the temporary directory) holds the installation and
// the reports; on a memory file system the figures show the work of the code rather than the
// disk's. --approve runs with the receivable type that is approved automatically (a preview
// leaves the approval out, so the comparison favours it); by default nothing is approved.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "bench_common.h"
#include "demo/demo_company.h"
#include "host/run_params.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace demo = tessary::demo;
using tessary::bench::Clock;
using tessary::bench::Seconds;

struct Options {
  fs::path dir;
  int documents = 10000;
  int lines = 5;
  int repeat = 3;
  bool approve = false;
};

struct Way {
  const char* name;
  bool preview, report;
  std::vector<double> wall = {}, cpu = {};
};

struct Timing {
  double wall = 0, cpu = 0;  // seconds; cpu: user and system time of the host process
};

// Runs the host with args (standard output and error to output); its times. Raises when it
// fails.
Timing TimeHost(const std::vector<std::string>& args, const fs::path& output) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Timing t;
  t.wall = Seconds(start);
  t.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
          (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    throw std::runtime_error("the host failed: " + text);
  }
  return t;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The options, or the exit status when there is nothing to measure (help, a wrong option).
std::variant<Options, int> ParseArgs(int argc, char** argv) {
  Options o;
  o.dir = tessary::bench::DefaultDirectory();
  const CLI::Range kCount(1, std::numeric_limits<int>::max());
  CLI::App app{"What a preview and a run report cost: the host run four ways on one seeded company",
               "preview_report_bench"};
  std::string dir = o.dir.string();
  app.add_option("--dir", dir, "where the installation and the reports are made");
  app.add_option("--documents", o.documents, "open deliveries to seed")
      ->check(kCount)
      ->capture_default_str();
  app.add_option("--lines", o.lines, "lines per delivery")->check(kCount)->capture_default_str();
  app.add_option("--repeat", o.repeat, "runs of each way; the median counts")
      ->check(kCount)
      ->capture_default_str();
  app.add_flag("--approve", o.approve, "the receivable type approved automatically");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  o.dir = dir;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto parsed = ParseArgs(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const Options& o = std::get<Options>(parsed);
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const fs::path host = bin / "tessary-batch", module = bin / "Sorv07S.so";
    const fs::path dir = o.dir / ("tessary-preview-bench-" + std::to_string(getpid()));
    const demo::DemoInstallation inst = demo::BuildDemoInstallation(
        dir / "inst", {.documents = o.documents, .lines_per_document = o.lines, .mixed = false});
    std::vector<fs::path> databases = inst.installation.company_databases;
    databases.push_back(inst.installation.platform_database);
    const fs::path pristine = dir / "pristine";
    fs::create_directories(pristine);
    for (const fs::path& db : databases) fs::copy_file(db, pristine / db.filename());
    const auto restore = [&] {
      for (const fs::path& db : databases) {
        for (const char* companion : {"-wal", "-shm", "-journal"}) {
          fs::remove(db.string() + companion);
        }
        fs::copy_file(pristine / db.filename(), db, fs::copy_options::overwrite_existing);
      }
    };
    const std::string params = tessary::host::VariantToJson(
        demo::RunParams(o.approve ? demo::kReceivableType : demo::kManualReceivableType));

    std::vector<Way> ways = {{"run", false, false, {}},
                             {"run --report", false, true, {}},
                             {"preview", true, false, {}},
                             {"preview --report", true, true, {}}};
    std::printf("%d deliveries of %d lines under %s; approval %s; %d rounds, medians\n\n",
                o.documents, o.lines, dir.c_str(), o.approve ? "on" : "off", o.repeat);
    for (int round = 0; round < o.repeat; ++round) {
      for (Way& way : ways) {
        restore();
        std::vector<std::string> args = {
            host.string(), "run",           "--registry", inst.installation.registry_file.string(),
            "--module",    module.string(), "--params",   params};
        if (way.preview) args.push_back("--preview");
        if (way.report) {
          args.push_back("--report");
          args.push_back((dir / "report.jsonl").string());
        }
        const Timing t = TimeHost(args, dir / "host.out");
        way.wall.push_back(t.wall);
        way.cpu.push_back(t.cpu);
      }
    }
    fs::remove_all(dir);

    std::printf("%-18s %10s %10s %10s\n", "", "wall s", "doc/s", "cpu s");
    for (const Way& way : ways) {
      const double s = Median(way.wall);
      std::printf("%-18s %10.3f %10.0f %10.3f\n", way.name, s, o.documents / s, Median(way.cpu));
    }
    // Judged by both clocks: the wall clock is what an operator waits, the processor time what
    // the code does (other work on the machine moves the wall clock more).
    for (const auto& [label, pick] :
         {std::pair{"wall clock", &Way::wall}, std::pair{"processor time", &Way::cpu}}) {
      const double run = Median(ways[0].*pick), run_report = Median(ways[1].*pick);
      const double preview = Median(ways[2].*pick), preview_report = Median(ways[3].*pick);
      const double overhead = run_report / run - 1;
      std::printf(
          "\nBy %s: a preview takes %.0f%% of the run's time, %.0f%% with reports (target at most "
          "100%%): %s; the report adds %+.1f%% to the run (target under 5%%): %s, %+.1f%% to "
          "the preview\n",
          label, 100 * preview / run, 100 * preview_report / run_report,
          preview <= run && preview_report <= run_report ? "met" : "MISSED", 100 * overhead,
          overhead < 0.05 ? "met" : "MISSED", 100 * (preview_report / preview - 1));
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "preview_report_bench: %s\n", e.what());
    return 2;
  }
}
