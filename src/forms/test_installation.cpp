/*
 * Builds a throwaway installation in the temporary directory for the window tests. The constructor
 * makes a directory unique to the process and object, with client and server subfolders. It writes
 * a registry file naming those two folders and points TESSARY_REGISTRY at it. The ini and package
 * writers then fill the folders, and the destructor unsets the variable and deletes the whole
 * tree. Every path derives from dir_, so nothing can be written before construction.
 */
#include "forms/test_installation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "support/files.h"

namespace tessary::testing {
namespace {

namespace fs = std::filesystem;

// ("936", "") gives "[CodePage]\nUICodePage=936\n"; ("", "A=1\n") gives "[CodePage]\nA=1\n" with
// no UICodePage key.
std::string Ini(std::string_view ui_code_page, std::string_view extra) {
  std::string ini = "[CodePage]\n";
  if (!ui_code_page.empty()) ini += "UICodePage=" + std::string(ui_code_page) + "\n";
  return ini + std::string(extra);
}

}  // namespace

TestInstallation::TestInstallation() {
  // The pid keeps test processes apart, and the counter keeps objects of one process apart: the
  // second object in process 42 gets tessary_forms_test_42_2.
  static int serial = 0;
  dir_ = fs::temp_directory_path() /
         ("tessary_forms_test_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
  // Clears what a process of the same pid may have left behind.
  fs::remove_all(dir_);
  fs::create_directories(ClientDir());
  fs::create_directories(ServerDir());
  test_support::WriteFileBytes(dir_ / "registry.reg",
                               "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary]\n\"ServerPath\"=\"" +
                                   ServerDir().string() + "\"\n\"ClientPath\"=\"" +
                                   ClientDir().string() + "\"\n");
  // The last argument 1 overwrites any value already set.
  setenv("TESSARY_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
}

TestInstallation::~TestInstallation() {
  unsetenv("TESSARY_REGISTRY");
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void TestInstallation::WriteClientIni(std::string_view ui_code_page, std::string_view extra) {
  test_support::WriteFileBytes(ClientDir() / "TessaryC.ini", Ini(ui_code_page, extra));
}

void TestInstallation::WriteServerIni(std::string_view ui_code_page, std::string_view extra) {
  test_support::WriteFileBytes(ServerDir() / "TessaryS.ini", Ini(ui_code_page, extra));
}

fs::path TestInstallation::CopyPackages(std::string_view language) {
  const fs::path to = ClientDir() / "MultiLanguage" / language;
  fs::create_directories(to);
  fs::copy(fs::path(TESSARY_SHARE_DIR) / "MultiLanguage" / language, to,
           fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  return to;
}

void TestInstallation::WritePackage(std::string_view language, std::string_view file,
                                    std::string_view bytes) {
  test_support::WriteFileBytes(ClientDir() / "MultiLanguage" / language / file, bytes);
}

}  // namespace tessary::testing
