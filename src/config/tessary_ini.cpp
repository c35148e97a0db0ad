/*
 * Reads the server and client configuration files whose location comes from the process registry.
 * Each reader's ReadSettings first resets its fields and applies SetDefaults, then LocateFile
 * chooses the file from the installation directory and the profile type. Only when that succeeds
 * are the INI values read, the conversion modes recomputed from the final code pages, and the
 * module directories expanded against the installation path. A false return keeps the defaults.
 * ErrorCode is set for a missing registry key or, on the client, for a missing server name, and
 * stays empty when the path value is empty.
 */
#include "config/tessary_ini.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "diagnostics/stored_password.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace tessary {
namespace {

constexpr std::string_view kRegistryKeyMissing = "E;000015";
constexpr std::string_view kNoServerName = "E;000016";
// Section of the server file that holds the database settings.
constexpr std::string_view kDbe = "DBE Setting";

// Case-insensitive flag test: "yes", "True", "Y" and "1" are on, and any other text, such as "on",
// is off.
bool IsFlagOn(std::string_view value) {
  const std::string v = UpperAscii(value);
  return v == "1" || v == "Y" || v == "YES" || v == "TRUE";
}

// True for paths that stand on their own: a leading "/", a drive letter with a colon, or "\\"
// followed by a non-empty server name and the start of a share name; "\\srv\share" passes, while
// "\\srv", "\\srv\" and "\\\share" do not.
bool HasDrive(std::string_view path) {
  if (path.starts_with("/")) return true;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return true;
  }
  if (!path.starts_with("\\\\")) return false;
  // \\server\share: both names non-empty.
  const size_t server_end = path.find('\\', 2);
  return server_end != std::string_view::npos && server_end > 2 && server_end + 1 < path.size() &&
         path[server_end + 1] != '\\';
}

// The registry of this process. A file that exists but cannot be parsed is a setup fault that
// must be named, not taken for a missing key.
RegistryFile ProcessRegistry() {
  RegistryFile registry = SystemRegistry();
  // Only a registry file that exists raises; a missing file falls through and LocateFile reports
  // it as a missing key.
  if (registry.Problem() && std::ifstream(RegistryFilePath()).good()) {
    throw Exception("cannot read registry file " + RegistryFilePath().string() + ": " +
                    *registry.Problem());
  }
  return registry;
}

// The conversion modes follow from the three code pages.
template <class Reader>
void ComputeConvertModes(Reader& r) {
  // The UI mode is 2 for a UI page of 950 whatever the system page, while the DB mode depends on
  // both the UI and DB pages; UI 936, system 950 and DB 950 give UI mode 4 and DB mode 1.
  r.UIConvertMode = r.UICodePage == "950"                             ? 2
                    : r.UICodePage == "936" && r.SysCodePage == "950" ? 4
                                                                      : 0;
  r.DBConvertMode = r.UICodePage == "950" && r.DBCodePage == "936"   ? 2
                    : r.UICodePage == "936" && r.DBCodePage == "950" ? 1
                                                                     : 0;
}

// The fields both readers share, as they stand before the registry is read.
template <class Reader>
void SetDefaults(Reader& r, int system_code_page) {
  r.ErrorCode.clear();
  r.ProfilePath.clear();
  r.ProfileType = "0";
  r.UserName = "Default";
  r.DBCodePage = "936";
  // The system page is kept for 936 or 950 and becomes "437" otherwise; the UI page prefers the
  // locale's language page over that.
  r.SysCodePage = ReducedCodePage(system_code_page);
  r.UICodePage = DefaultUICodePage(system_code_page);
  r.SupportCallBack = false;
  // Computed from the defaults so that a reader that stops early still holds modes consistent with
  // its code pages.
  ComputeConvertModes(r);
  r.IniFileName.clear();
  r.WorkDLLPath.clear();
  r.ProductVersion.clear();
}

// Reads the installation directory from the registry and chooses the configuration file:
// the per-user profile's copy when profiles are on and it exists, else the one in the
// installation directory (used whether it exists or not). False when the reader must stop.
template <class Reader>
bool LocateFile(Reader& r, const RegistryFile& registry, std::string_view path_value,
                std::string& install_path, std::string_view file_name) {
  // A missing key is the only stop in this function that records an error code; an empty path
  // value stops with ErrorCode empty, and FileProblem and GetConnectionString use that to tell the
  // two cases apart.
  if (!registry.HasKey(kTessaryKey)) {
    r.ErrorCode = kRegistryKeyMissing;
    return false;
  }
  install_path = registry.Value(kTessaryKey, path_value).value_or("");
  r.ProfileType = registry.Value(kTessaryKey, "ProfileType").value_or("");
  if (install_path.empty()) return false;
  install_path = IncludeTrailingBackslash(install_path);
  // Without a mapping the file would read as missing and every setting as its default; the
  // run would then blame the database settings instead of the drive.
  try {
    // The result is discarded: only the raise matters, and it is rewrapped below to name the
    // registry value.
    ToOsPath(install_path);
  } catch (const Exception& e) {
    throw Exception("registry value \"" + std::string(path_value) + "\" of [" +
                    std::string(kTessaryKey) + "] is \"" + install_path + "\": " + e.what());
  }
  r.ProfilePath = install_path;
  if (!r.ProfileType.empty() && r.ProfileType != "0") {
    r.UserName = AccountName();
    r.ProfilePath = install_path + "Profile\\" + r.UserName + "\\";
  }
  r.IniFileName = r.ProfilePath + std::string(file_name);
  // Falls back to the installation directory's file and resets ProfilePath with it, but UserName
  // keeps the account name.
  if (!FileExists(r.IniFileName)) {
    r.ProfilePath = install_path;
    r.IniFileName = install_path + std::string(file_name);
  }
  return true;
}

// The section's lines as "key=value", the form the list holds before it is resolved.
std::vector<std::string> SectionLines(const IniFile& ini, std::string_view section) {
  std::vector<std::string> lines;
  for (const auto& [key, value] : ini.ReadSection(section)) lines.push_back(key + "=" + value);
  return lines;
}

// Each line's value as a full directory under base; base + default_dir when there is none.
std::vector<std::string> ModuleDirectories(const std::vector<std::string>& lines,
                                           const std::string& base, std::string_view default_dir) {
  if (lines.empty()) return {base + std::string(default_dir)};
  std::vector<std::string> dirs;
  for (const std::string& line : lines) {
    // A line with no "=" makes find return npos, and npos + 1 wraps to 0, so the whole line
    // becomes the value.
    const std::string_view value = std::string_view(line).substr(line.find('=') + 1);
    // A relative value drops one leading backslash and is joined to base; base "C:\T\" and value
    // "pkg" give "C:\T\pkg\".
    dirs.push_back(ExpandPath(IncludeTrailingBackslash(value), base));
  }
  return dirs;
}

// A value as ADO reads it back from a connection string: quoted when it holds a ";" or starts
// with a quote or a blank, which would otherwise end or change it.
std::string ConnectionValue(const Variant& value) {
  std::string text = value.ToText();
  // A value is left bare only when it has no ";", does not start with a quote, and has no leading
  // or trailing blank.
  const bool plain = text.find(';') == std::string::npos &&
                     (text.empty() || (text.front() != '"' && text.front() != '\'' &&
                                       TrimBlanks(text).size() == text.size()));
  if (plain) return text;
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  // Holds both kinds of quote: the value is wrapped in double quotes with inner ones doubled, so
  // a"b'c becomes "a""b'c".
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

// Stand-alone paths come back unchanged; any other path loses one leading backslash and is
// appended to base as it is, so base must end in its own separator.
std::string ExpandPath(std::string_view path, std::string_view base) {
  if (HasDrive(path)) return std::string(path);
  if (path.starts_with("\\")) path.remove_prefix(1);
  return std::string(base) + std::string(path);
}

std::string AccountName() {
  passwd entry{};
  passwd* found = nullptr;
  // Fixed-size buffer: a failed lookup, including an entry too large for the buffer, gives "".
  std::vector<char> buffer(16384);
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return "";
  }
  const std::string name = Ansi(found->pw_name);
  // Names longer than 31 characters are treated as unknown and give "".
  return name.size() <= 31 ? name : "";
}

std::string ReducedCodePage(int system_code_page) {
  return system_code_page == 936 || system_code_page == 950 ? std::to_string(system_code_page)
                                                            : "437";
}

std::string DefaultUICodePage(int system_code_page) {
  const int language = LanguageCodePageFromLocale();
  // A locale page of 0 falls back to the reduced system page.
  return language != 0 ? std::to_string(language) : ReducedCodePage(system_code_page);
}

TTessaryIniS::TTessaryIniS() : TTessaryIniS(ProcessRegistry(), SystemCodePage()) {}

TTessaryIniS::TTessaryIniS(const RegistryFile& registry, int system_code_page)
    : registry_(registry), system_code_page_(system_code_page) {
  ReadSettings();
}

bool TTessaryIniS::ReadSettings() {
  ServerPath.clear();
  DBSettings = Variant();
  DBKind = 0;
  SystemControlAddress.clear();
  OtherSystemControlAddress.clear();
  SetDefaults(*this, system_code_page_);
  if (!LocateFile(*this, registry_, "ServerPath", ServerPath, "TessaryS.ini")) return false;

  // A 4 by 8 array indexed {row, column}: row 0 holds the main database, row 1 the temporary one,
  // row 2 the password-control settings and the collation, and row 3 the Ect entries.
  DBSettings = Variant(VarArray({{0, 3}, {0, 7}}));
  VarArray& db = DBSettings.Array();
  const IniFile ini = IniFile::Read(IniFileName);
  ProductVersion = ini.ReadString("ProductVersion", "Version", "");
  UICodePage = ini.ReadString("CodePage", "UICodePage", UICodePage);  // default: the locale's
  DBCodePage = ini.ReadString("CodePage", "DBCodePage", "936");
  db.At({0, 1}) = ini.ReadString(kDbe, "MainUserName", "sa");
  db.At({0, 2}) = DecodeSQLSa(ini.ReadString(kDbe, "XXXXXX", ""));
  db.At({0, 0}) = ini.ReadString(kDbe, "MainAlias", "Corvel");
  db.At({0, 3}) = ini.ReadString(kDbe, "MainDBType", "MSSQL");
  db.At({0, 4}) = ini.ReadString(kDbe, "MainDBName", "");
  db.At({0, 5}) = ini.ReadString(kDbe, "MainServerName", "");
  // The control services run on the main database server unless named.
  const std::string control = ini.ReadString(kDbe, "SystemControlAddress", "");
  // GetMainServerName reads row 0, column 5, so that cell must be filled before this line.
  SystemControlAddress = TrimBlanks(control).empty() ? GetMainServerName() : control;
  const std::string other_control = ini.ReadString(kDbe, "OtherSystemControlAddress", "");
  OtherSystemControlAddress =
      TrimBlanks(other_control).empty() ? GetMainServerName() : other_control;
  db.At({0, 6}) = ini.ReadInteger(kDbe, "MainConnectionTimeOut", 300);
  db.At({0, 7}) = ini.ReadInteger(kDbe, "MainCommandTimeOut", 3000);
  db.At({1, 0}) = ini.ReadString(kDbe, "TempAlias", "CorvelTemp");
  db.At({1, 1}) = ini.ReadString(kDbe, "TempUserName", "sa");
  db.At({1, 2}) = DecodeSQLSa(ini.ReadString(kDbe, "TempPassword", ""));
  db.At({1, 3}) = ini.ReadString(kDbe, "TempDBType", "PARADOX");
  db.At({1, 4}) = ini.ReadString(kDbe, "TempDBName", "");
  db.At({1, 5}) = ini.ReadString(kDbe, "TempDriverName", "PostgreSQL");
  db.At({1, 6}) = ini.ReadInteger(kDbe, "TempConnectionTimeOut", 300);
  db.At({1, 7}) = ini.ReadInteger(kDbe, "TempCommandTimeOut", 3000);
  db.At({2, 0}) = std::string(TrimBlanks(ini.ReadString("DBPasswordCtrl", "ComputerName", "")));
  db.At({2, 1}) = ini.ReadInteger("DBPasswordCtrl", "ServerPort", 211);
  db.At({2, 2}) = ini.ReadInteger("DBPasswordCtrl", "ClientSocketPort", 1024);
  SupportCallBack = IsFlagOn(ini.ReadString("DBPasswordCtrl", "SupportCallBack", "0"));
  db.At({2, 3}) = ini.ReadString(kDbe, "DataBaseCodeOrder", "Chinese_Taiwan_Stroke_BIN");
  db.At({3, 0}) = ini.ReadString(kDbe, "EctAlias", "EDIDATA");
  db.At({3, 1}) = ini.ReadString(kDbe, "EctUserName", "sa");
  db.At({3, 2}) = ini.ReadString(kDbe, "EctPassword", "");
  // Raw "key=value" lines for now; they become directories at the end, once ServerPath is final.
  WorkDLLPath = SectionLines(ini, "WorkDLLPath");

  const std::string db_type = UpperAscii(db.At({0, 3}).ToText());
  // Database type compared without case: ORACLE gives 1, DB2 gives 2, and anything else gives 0.
  DBKind = db_type == "ORACLE" ? 1 : db_type == "DB2" ? 2 : 0;
  // Recomputed because the file may have replaced both code pages.
  ComputeConvertModes(*this);
  WorkDLLPath = ModuleDirectories(WorkDLLPath, ServerPath, "S_PKG\\");
  return true;
}

void TTessaryIniS::AssignWorkDLLPath(std::vector<std::string>& destination) const {
  destination = WorkDLLPath;
}

std::string TTessaryIniS::GetMainServerName() const {
  // Requires DBSettings to hold the array, which is only the case once ReadSettings has passed
  // LocateFile.
  return DBSettings.Array().At({0, 5}).ToText();
}

std::string TTessaryIniS::GetConnectionString() const {
  // Not an array means ReadSettings stopped; ErrorCode chooses between the missing-key and
  // empty-path wording.
  if (!DBSettings.IsArray()) {
    throw Exception("no database settings: the server configuration could not be read (" +
                    (ErrorCode.empty() ? "the registry value \"ServerPath\" of " +
                                             std::string(kTessaryKey) + " is empty"
                                       : "error " + ErrorCode + ": the registry key " +
                                             std::string(kTessaryKey) + " is missing") +
                    ")");
  }
  const VarArray& db = DBSettings.Array();
  // String values pass through ConnectionValue; the timeouts are numbers and go in as they are,
  // the command timeout inside the quoted extended properties.
  return "Provider=SQLOLEDB.1;Password=" + ConnectionValue(db.At({0, 2})) +
         ";Persist Security Info=True;User ID=" + ConnectionValue(db.At({0, 1})) +
         ";Initial Catalog=" + ConnectionValue(db.At({0, 4})) +
         ";Data Source=" + ConnectionValue(db.At({0, 5})) +
         ";Auto Translate=False;Connect Timeout=" + db.At({0, 6}).ToText() +
         ";Extended Properties=\"Command Timeout=" + db.At({0, 7}).ToText() + "\"";
}

// Reports the first problem found, checking in turn the key, the path value, the directory and the
// file; "" when the file exists.
std::string TTessaryIniS::FileProblem() const {
  const std::string value = "the registry value \"ServerPath\" of " + std::string(kTessaryKey);
  if (!ErrorCode.empty()) {
    return "the registry key " + std::string(kTessaryKey) + " is missing (" + ErrorCode + ")";
  }
  if (ServerPath.empty()) return value + " is empty: set it to the directory of TessaryS.ini";
  // Without the separator that reading added, so that a file is seen as one.
  const std::optional<std::filesystem::path> dir = TryToOsPath(
      ServerPath.ends_with('\\') ? ServerPath.substr(0, ServerPath.size() - 1) : ServerPath);
  if (!dir) return value + ", \"" + ServerPath + "\", names no directory of this machine";
  std::error_code ec;
  // exists tells a file at that path apart from nothing; passing ec keeps both checks from
  // throwing.
  if (!std::filesystem::is_directory(*dir, ec)) {
    return value + " names " +
           (std::filesystem::exists(*dir, ec) ? "a file, not a directory: " : "no directory: ") +
           FromOsPath(*dir) + "; set it to the directory of TessaryS.ini";
  }
  if (!FileExists(IniFileName)) {
    return "the server configuration file " + FromOsPath(ToOsPath(IniFileName)) +
           " does not exist: put TessaryS.ini there or correct " + value;
  }
  return "";
}

TTessaryIniC::TTessaryIniC() : TTessaryIniC(ProcessRegistry(), SystemCodePage()) {}

TTessaryIniC::TTessaryIniC(const RegistryFile& registry, int system_code_page)
    : registry_(registry), system_code_page_(system_code_page) {
  ReadSettings();
}

bool TTessaryIniC::ReadSettings() {
  ClientPath.clear();
  Servers = Variant();
  LangType.clear();
  CreateGifBeforeSendQX.clear();
  AutoCheckNewMsg.clear();
  CheckInterval.clear();
  PopupMsg.clear();
  LoginCheck.clear();
  SetDefaults(*this, system_code_page_);
  if (!LocateFile(*this, registry_, "ClientPath", ClientPath, "TessaryC.ini")) return false;

  const IniFile ini = IniFile::Read(IniFileName);
  LangType = ini.ReadString("Client Components", "LangType", "ENG");
  ProductVersion = ini.ReadString("ProductVersion", "Version", "");
  CreateGifBeforeSendQX = ini.ReadString("UserDefine", "CreateGifBeforeSendQX", "Y");
  UICodePage = ini.ReadString("CodePage", "UICodePage", UICodePage);  // default: the locale's
  DBCodePage = ini.ReadString("CodePage", "DBCodePage", "936");
  SupportCallBack = IsFlagOn(ini.ReadString("Server Information", "SupportCallBack", "0"));
  // Trimmed first, so the check for a trailing ";" below sees the real end of the value.
  std::string names(TrimBlanks(ini.ReadString("Server Information", "ComputerName", "127.0.0.1")));
  const int port = ini.ReadInteger("Server Information", "ServerPort", 211);
  WorkDLLPath = SectionLines(ini, "WorkDLLPath");
  AutoCheckNewMsg = ini.ReadString("TaskMessageCenter Setting", "AutoCheckNewMsg", "1");
  CheckInterval = ini.ReadString("TaskMessageCenter Setting", "CheckInterval", "1");
  PopupMsg = ini.ReadString("TaskMessageCenter Setting", "PopupMsg", "1");
  LoginCheck = ini.ReadString("TaskMessageCenter Setting", "LoginCheck", "0");
  ComputeConvertModes(*this);

  // "A;B;" lists two servers: one trailing ";" closes the list, inner ones separate names.
  if (names.ends_with(";")) names.pop_back();
  // An empty value, or a lone ";", stops here with kNoServerName, leaving Servers empty and
  // WorkDLLPath as raw lines.
  if (names.empty()) {
    ErrorCode = kNoServerName;
    return false;
  }
  // A 2 by 1 array: row 0 holds the names and row 1 the shared port, and Redim(i) is called before
  // each further column i is filled. "A;B" gives names A and B with the same port, and "A;;B"
  // keeps an empty middle name.
  Servers = Variant(VarArray({{0, 1}, {0, 0}}));
  VarArray& servers = Servers.Array();
  std::string_view rest = names;
  for (int i = 0; !rest.empty(); ++i) {
    if (i > 0) servers.Redim(i);
    const size_t sep = rest.find(';');
    servers.At({0, i}) = std::string(rest.substr(0, sep));
    servers.At({1, i}) = port;
    rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
  }
  // Reached only with at least one name, so the client's module directories are resolved only
  // after a successful read.
  WorkDLLPath = ModuleDirectories(WorkDLLPath, ClientPath, "C_PKG\\");
  return true;
}

}  // namespace tessary
