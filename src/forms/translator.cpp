#include "forms/translator.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "config/tessary_ini.h"
#include "platform/exception.h"
#include "platform/paths.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

// The directory of the file (executable or shared library) that holds this code.
std::optional<fs::path> OwnDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || info.dli_fname == nullptr) {
    return std::nullopt;
  }
  std::error_code ec;
  const fs::path file = fs::canonical(info.dli_fname, ec);
  if (ec) return std::nullopt;
  return file.parent_path();
}

// The places of the batch modules: the directory of the module that holds this code (when it is
// not the host) and the module directories of the server configuration.
std::vector<fs::path> ModuleDirectories() {
  std::vector<fs::path> dirs;
  const auto add = [&dirs](const fs::path& dir) {
    const fs::path normal = dir.lexically_normal();
    if (std::find(dirs.begin(), dirs.end(), normal) == dirs.end()) dirs.push_back(normal);
  };
  if (auto own = OwnDirectory(); own && *own != ExecutableDirectory()) add(*own);
  try {
    const TTessaryIniS ini;
    for (const std::string& dir : ini.WorkDLLPath) {
      if (auto path = TryToOsPath(dir)) add(*path);
    }
  } catch (const std::exception&) {
    // A registry that does not read names no module directory; the other places remain.
  }
  return dirs;
}

// The file a loaded library came from, found through one of its symbols.
std::string FileOf(void* symbol, std::string fallback) {
  Dl_info info{};
  if (symbol != nullptr && dladdr(symbol, &info) != 0 && info.dli_fname != nullptr) {
    return info.dli_fname;
  }
  return fallback;
}

std::string CallConvert(VlConvertProc* convert, std::string_view source) {
  VlText result{nullptr, 0};
  convert(source.data(), source.size(), &result);
  std::string out(result.data == nullptr ? "" : result.data, result.size);
  std::free(result.data);
  return out;
}

// Loads the library from the first place that has it; file := where it was found, when known.
DynamicLibrary LoadLibrary(std::string& file) {
  const std::string name = kVllanguageLibrary;
  std::string looked;
  for (const fs::path& dir : ModuleDirectories()) {
    const fs::path candidate = dir / name;
    std::error_code ec;
    if (!fs::exists(candidate, ec)) {
      looked += candidate.string() + " (missing), ";
      continue;
    }
    try {
      DynamicLibrary library = DynamicLibrary::Open(candidate.string());
      file = candidate.string();
      return library;
    } catch (const Exception& e) {
      looked += std::string(e.what()) + ", ";
    }
  }
  std::string why;
  if (auto library = DynamicLibrary::TryOpenByName(name, why)) return *std::move(library);
  throw Exception("Load Library " + name + " Error! (" + looked + why +
                  "; install it beside the batch module or tessary-batch, or in a directory of "
                  "[WorkDLLPath] in TessaryS.ini)");
}

}  // namespace

TTranslator::TTranslator() : library_(LoadLibrary(file_)) {
  gb_to_big5_ = library_.Function<VlConvertProc*>("GBtoBIG5");
  big5_to_gb_ = library_.Function<VlConvertProc*>("BIG5toGB");
  get_big5_data_ = library_.Function<VlNoOpProc*>("GetBIG5Data");
  get_gb_data_ = library_.Function<VlNoOpProc*>("GetGBData");
  save_order_ = library_.Function<VlNoOpProc*>("SaveOrder");
  if (file_.empty()) file_ = FileOf(reinterpret_cast<void*>(gb_to_big5_), kVllanguageLibrary);
  if (gb_to_big5_ == nullptr || big5_to_gb_ == nullptr) {
    throw Exception("Get Library Procedure Address Error! (" + file_ + " has no " +
                    (gb_to_big5_ == nullptr ? "GBtoBIG5" : "BIG5toGB") + ")");
  }
}

void TTranslator::ConvertToGB(std::string_view source, std::string& out) const {
  out = big5_to_gb_ == nullptr ? std::string(source) : CallConvert(big5_to_gb_, source);
}

void TTranslator::ConvertToBig5(std::string_view source, std::string& out) const {
  out = gb_to_big5_ == nullptr ? std::string(source) : CallConvert(gb_to_big5_, source);
}

}  // namespace tessary
