// Reading the registry file: files of N values in one key (every tenth given twice) read with
// RegistryFile::Read, for N in 10,000, 40,000, 100,000 and 400,000 (or the counts given as
// arguments). Prints the seconds per read and the values per second; the reading must grow with
// the file's size, not with its square.
//
//   registry_bench [N...]

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "platform/registry_file.h"

int main(int argc, char** argv) {
  std::vector<long> counts = {10000, 40000, 100000, 400000};
  CLI::App app{"Reading registry files of growing sizes", "registry_bench"};
  const CLI::Range kCount(1L, 100'000'000L);
  app.add_option("N", counts, "values per file (default 10000 40000 100000 400000)")
      ->check(kCount)
      ->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  const std::filesystem::path file =
      tessary::bench::DefaultDirectory() / ("registry_bench_" + std::to_string(getpid()) + ".reg");
  std::printf("%10s %12s %10s %14s\n", "values", "file bytes", "seconds", "values/s");
  for (const long n : counts) {
    {
      std::ofstream out(file, std::ios::binary);
      out << "Windows Registry Editor Version "
             "5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Bench]\r\n";
      for (long i = 0; i < n; ++i) {
        out << "\"Value" << i << "\"=\"some text of value " << i << "\"\r\n";
      }
      for (long i = 0; i < n; i += 10) out << "\"VALUE" << i << "\"=dword:00000001\r\n";
    }
    const auto start = tessary::bench::Clock::now();
    const tessary::RegistryFile reg = tessary::RegistryFile::Read(file);
    const double seconds = tessary::bench::Seconds(start);
    if (reg.Problem() || reg.Values("HKLM\\Software\\Bench").size() != static_cast<size_t>(n)) {
      std::fprintf(stderr, "registry_bench: the file of %ld values was not read whole\n", n);
      std::filesystem::remove(file);
      return 1;
    }
    std::printf("%10ld %12ju %10.3f %14.0f\n", n,
                static_cast<std::uintmax_t>(std::filesystem::file_size(file)), seconds,
                static_cast<double>(n) / seconds);
  }
  std::filesystem::remove(file);
  return 0;
}
