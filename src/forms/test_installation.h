#pragma once

// A scratch installation for the tests of the windows: a registry file that the process uses
// (TESSARY_REGISTRY), a server and a client directory with their configuration files, and the
// shipped language packages where a test wants them. Removed with the object.

#include <filesystem>
#include <string>
#include <string_view>

namespace tessary::testing {

class TestInstallation {
 public:
  TestInstallation();
  ~TestInstallation();
  TestInstallation(const TestInstallation&) = delete;
  TestInstallation& operator=(const TestInstallation&) = delete;

  // [CodePage] UICodePage of TessaryC.ini (client) and TessaryS.ini (server); an empty value
  // writes no key. extra is appended to the file as it is.
  void WriteClientIni(std::string_view ui_code_page, std::string_view extra = {});
  void WriteServerIni(std::string_view ui_code_page, std::string_view extra = {});
  // Copies the shipped packages of a language (CHS, CHT, ENG) into the client's MultiLanguage
  // folder; returns that language folder.
  std::filesystem::path CopyPackages(std::string_view language);
  // Writes a file under the client's MultiLanguage\<language> folder, bytes as given.
  void WritePackage(std::string_view language, std::string_view file, std::string_view bytes);

  const std::filesystem::path& Dir() const { return dir_; }
  std::filesystem::path ClientDir() const { return dir_ / "client"; }
  std::filesystem::path ServerDir() const { return dir_ / "server"; }

 private:
  std::filesystem::path dir_;
};

}  // namespace tessary::testing
