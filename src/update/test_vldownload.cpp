// A stand-in for the update library in the update tests: its answers are scripted and every
// call is recorded, through the extra exports FakeScript and FakeCalls. A test keeps the library
// loaded itself, so the script and the record outlive the wrappers that load and unload it.

#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>

#include "update/vl_download.h"

namespace {

struct State {
  bool outdated = true;
  std::string downloads = "T", unzips = "T";  // one letter per call, T or F; the last repeats
  std::string error = "fake failure";
  std::string creates;  // a file a successful unpacking writes into the target directory
  std::string calls{};
  size_t download_calls = 0, unzip_calls = 0;
};

State& Fake() {
  static State state;
  return state;
}

std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

bool Next(const std::string& script, size_t& calls) {
  const char answer = script.empty() ? 'T' : script[std::min(calls, script.size() - 1)];
  ++calls;
  return answer == 'T';
}

void Fail(char* buffer) {
  std::strncpy(buffer, Fake().error.c_str(), tessary::kUpdateErrorBufferSize - 1);
  buffer[tessary::kUpdateErrorBufferSize - 1] = '\0';
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void FakeScript(bool outdated, const char* downloads,
                                                       const char* unzips, const char* error,
                                                       const char* creates) {
  Fake() = State{.outdated = outdated,
                 .downloads = Text(downloads),
                 .unzips = Text(unzips),
                 .error = Text(error),
                 .creates = Text(creates)};
}

__attribute__((visibility("default"))) const char* FakeCalls() { return Fake().calls.c_str(); }

__attribute__((visibility("default"))) bool CompareFileToDown(const char* modify,
                                                              const char* local_file) {
  Fake().calls += "compare " + Text(modify) + " " + Text(local_file) + "\n";
  return Fake().outdated;
}

__attribute__((visibility("default"))) bool VLDownLoadFileEx(
    int32_t mode, const char* text, const char* product, const char* timeout, const char* remote,
    const char* local, int32_t* bytes, char* error, int32_t* status, uint8_t flag) {
  Fake().calls += "download " + std::to_string(mode) + "|" + Text(text) + "|" + Text(product) +
                  "|" + Text(timeout) + "|" + Text(remote) + "|" + Text(local) + "|" +
                  (error[0] == '\0' ? "clean" : "dirty") + "|" + std::to_string(flag) + "\n";
  *bytes = 0;
  *status = 0;
  const bool ok = Next(Fake().downloads, Fake().download_calls);
  if (!ok) Fail(error);
  return ok;
}

__attribute__((visibility("default"))) bool UnZipFilesOrDir(const char* archive, const char* dir,
                                                            char* error, int32_t* files) {
  Fake().calls += "unzip " + Text(archive) + " " + Text(dir) + " " +
                  (error[0] == '\0' ? "clean" : "dirty") + "\n";
  *files = 0;
  const bool ok = Next(Fake().unzips, Fake().unzip_calls);
  if (!ok) {
    Fail(error);
  } else if (!Fake().creates.empty()) {
    std::string target = Text(dir) + Fake().creates;
    for (char& c : target) {
      if (c == '\\') c = '/';
    }
    std::ofstream(target) << "fetched";
    *files = 1;
  }
  return ok;
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&CompareFileToDown), tessary::CompareFileToDownFunction>);
static_assert(std::is_same_v<decltype(&VLDownLoadFileEx), tessary::VLDownLoadFileExFunction>);
static_assert(std::is_same_v<decltype(&UnZipFilesOrDir), tessary::UnZipFilesOrDirFunction>);
