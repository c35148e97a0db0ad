#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_file.h"
#include "platform/variant.h"

namespace tessary {

// Resolves a directory or file text against base: a text with a drive part ("C:...", a share
// "\\server\share..." or a POSIX absolute "/...") is returned unchanged; a text starting with
// "\" is base + the text without that "\"; anything else is base + text.
std::string ExpandPath(std::string_view path, std::string_view base);

// The account name this process runs under, for per-user profile directories; empty when it
// cannot be found or is longer than 31 characters.
std::string AccountName();

// The system code page as the configuration keeps it: "936", "950", or "437" for any other.
std::string ReducedCodePage(int system_code_page);

// UICodePage when the configuration file sets none: the code page of the language the locale
// names (LanguageCodePageFromLocale: English 437 for a language other than Chinese), and for
// C, POSIX or no locale the reduced system code page.
std::string DefaultUICodePage(int system_code_page);

// Reader of the server configuration: the registry values "ServerPath" and "ProfileType" of
// kTessaryKey and the file TessaryS.ini (from ServerPath + "Profile\<account>\" when per-user
// profiles are on and that file exists, else from ServerPath). Construction reads everything;
// consumers then read the fields. Failure is told by the fields, not by exceptions:
//  - ErrorCode "E;000015": the registry key is missing (or the registry file does not exist);
//  - an empty ServerPath value: ReadSettings gives false, ErrorCode stays empty and DBSettings
//    stays unassigned;
//  - a missing TessaryS.ini: every key takes its default.
// Raises Exception when the registry file of the process exists but is malformed, and when
// ServerPath names a drive or share that the registry file maps to no directory (naming the
// drive and the key to add).
class TTessaryIniS {
 public:
  // Reads SystemRegistry() with SystemCodePage().
  TTessaryIniS();
  // Reads the given registry with the given system code page (for tests and tools).
  TTessaryIniS(const RegistryFile& registry, int system_code_page);

  // Resets every field and reads the registry and the file again; true when the file was
  // located (it may still be missing: then every key has its default).
  bool ReadSettings();
  // Replaces destination by the module directories.
  void AssignWorkDLLPath(std::vector<std::string>& destination) const;
  // DBSettings[0,5] as text; raises VariantError when DBSettings is unassigned.
  std::string GetMainServerName() const;
  // The ADO connection string of the main company database. Raises Exception when the
  // settings were not read (DBSettings unassigned).
  std::string GetConnectionString() const;
  // What keeps the configuration file from being read, naming the setting or the file and what
  // to fix: the registry key missing, "ServerPath" empty, naming a file or no directory, or
  // TessaryS.ini missing. Empty when the file was found.
  std::string FileProblem() const;

  std::string ServerPath;
  std::string ProfilePath;
  std::string ProfileType = "0";
  std::string UserName = "Default";
  std::string UICodePage;
  std::string DBCodePage = "936";
  std::string SysCodePage;
  uint8_t UIConvertMode = 0;  // 0, 2 (interface in Big5) or 4 (GB interface on a Big5 system)
  uint8_t DBConvertMode = 0;  // 0, 1 (GB interface, Big5 data) or 2 (Big5 interface, GB data)
  bool SupportCallBack = false;
  std::string IniFileName;
  // Table [0..3, 0..7]: rows main database, temporary database, password-control service,
  // EDI database. Unassigned until read.
  Variant DBSettings;
  std::string ErrorCode;
  std::vector<std::string> WorkDLLPath;  // full directories, each ending in "\"
  std::string ProductVersion;
  uint8_t DBKind = 0;  // 0 SQL Server and any other type, 1 Oracle, 2 DB2
  std::string SystemControlAddress;
  std::string OtherSystemControlAddress;

 private:
  RegistryFile registry_;
  int system_code_page_;
};

// Reader of the client configuration: registry values "ClientPath" and "ProfileType" and the
// file TessaryC.ini, located as for the server. ErrorCode "E;000016" tells that the file
// names no server ("ComputerName" blank or only ";"). An unmapped drive in ClientPath raises
// as for the server.
class TTessaryIniC {
 public:
  TTessaryIniC();
  TTessaryIniC(const RegistryFile& registry, int system_code_page);

  bool ReadSettings();

  std::string ClientPath;
  std::string ProfilePath;
  std::string ProfileType = "0";
  std::string UserName = "Default";
  std::string UICodePage;
  std::string DBCodePage = "936";
  std::string SysCodePage;
  uint8_t UIConvertMode = 0;
  uint8_t DBConvertMode = 0;
  bool SupportCallBack = false;
  std::string IniFileName;
  // Table [0..1, 0..n-1]: row 0 the server names, row 1 the server port of every server.
  // Unassigned until read.
  Variant Servers;
  std::string ErrorCode;
  std::string LangType;
  std::vector<std::string> WorkDLLPath;
  std::string ProductVersion;
  std::string CreateGifBeforeSendQX;
  std::string AutoCheckNewMsg;
  std::string CheckInterval;
  std::string PopupMsg;
  std::string LoginCheck;

 private:
  RegistryFile registry_;
  int system_code_page_;
};

}  // namespace tessary
