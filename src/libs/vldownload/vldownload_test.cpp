// VLDownLoad.so through its exports, as the module calls it: stamps, fetches from files and a
// local HTTP server, unpacking, and what it refuses.

#include <dlfcn.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "libs/vldownload/error_buffer.h"
#include "libs/vldownload/unpack.h"
#include "support/files.h"
#include "support/http_server.h"
#include "support/zip_file.h"
#include "update/stamp.h"
#include "update/vl_download.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using test_support::LocalHttpServer;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;
using test_support::ZipBytes;
using test_support::ZipEntry;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Local time 2024-05-01 10:00:00 plus nanoseconds.
timespec May1At10(long nanoseconds = 0) {
  // Fields left at zero give minutes and seconds of zero; tm_year counts from 1900 and tm_mon from
  // zero, which is how mktime reads them.
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 4;
  tm.tm_mday = 1;
  tm.tm_hour = 10;
  // A negative value lets mktime decide from the local zone whether daylight saving applies, so
  // the result is that wall-clock hour in any season instead of one hour off.
  tm.tm_isdst = -1;
  // mktime turns the local fields into seconds since the epoch; with the nanoseconds this is a
  // timespec that utimensat takes as it is.
  return {std::mktime(&tm), nanoseconds};
}

// The library loaded as the module loads it, with a scratch installation: drive D: maps to
// <dir>/d, ServerPath is <dir>, and TessaryS.ini names the update source when a test sets one.
class VLDownLoadLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named by process id and test name, so parallel runs and separate tests never share files;
    // whatever an earlier run left is removed before the folders are made.
    dir_ = fs::temp_directory_path() /
           ("vldownload_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "d");
    fs::create_directories(dir_ / "tmp");
    std::ofstream(dir_ / "registry.reg") << "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary]\n"
                                         << "\"ServerPath\"=\"" << dir_.string() << "\"\n"
                                         << "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary\\Drives]\n"
                                         << "\"D\"=\"" << (dir_ / "d").string() << "\"\n";
    // The library finds the registry file through this variable; overwrite 1 replaces a value an
    // earlier test left, and TearDown unsets it again.
    setenv("TESSARY_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    // RTLD_NOW resolves every symbol while loading, so a missing dependency fails here with
    // dlerror's text instead of at a later call.
    library_ = dlopen(VLDOWNLOAD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    // Looked up by their plain names, which extern "C" gives the exports; the casts use the same
    // function types the library checks its exports against with static_assert.
    compare_ = reinterpret_cast<CompareFileToDownFunction>(dlsym(library_, "CompareFileToDown"));
    download_ = reinterpret_cast<VLDownLoadFileExFunction>(dlsym(library_, "VLDownLoadFileEx"));
    unzip_ = reinterpret_cast<UnZipFilesOrDirFunction>(dlsym(library_, "UnZipFilesOrDir"));
    ASSERT_TRUE(compare_ && download_ && unzip_);
    // One small archive that the fetch tests serve or copy and then compare byte for byte with
    // what arrives.
    archive_ = ZipBytes({{.name = "Sorv07S.so", .bytes = "module version 2"}});
  }
  void TearDown() override {
    // library_ stays null when dlopen failed and SetUp stopped at its assertion, so dlclose is
    // never given null.
    if (library_ != nullptr) dlclose(library_);
    unsetenv("TESSARY_REGISTRY");
    fs::remove_all(dir_);
  }

  void ConfigureUpdateSource(std::string_view source) {
    // Each call truncates TessaryS.ini, so it replaces whatever ConfigureUpgrader wrote before,
    // and the other way round.
    std::ofstream(dir_ / "TessaryS.ini") << "[Upgrader]\nUpdateSource=" << source << "\n";
  }
  // Section [Upgrader] of TessaryS.ini holding lines.
  void ConfigureUpgrader(std::string_view lines) {
    std::ofstream(dir_ / "TessaryS.ini") << "[Upgrader]\n" << lines << "\n";
  }

  // Shared by downloads and unpacking: after Unzip, bytes holds the number of files and status is
  // always 0.
  struct Outcome {
    bool ok;
    std::string error;
    int32_t bytes, status;
  };
  // Fetches remote to <dir>/tmp/Sorv07S.so.zip as the module asks for it.
  Outcome Download(const std::string& remote, const std::string& source = "",
                   const char* timeout = "60") {
    // Zero-filled so a call that writes nothing reads as an empty text; bytes and status start at
    // -1 so a call that never sets them is seen.
    char error[kUpdateErrorBufferSize] = {};
    int32_t bytes = -1, status = -1;
    // Mode and reserved are 0 because the library ignores them; "PLOV" becomes the product in the
    // HTTP user agent.
    const bool ok = download_(0, source.c_str(), "PLOV", timeout, remote.c_str(),
                              LocalArchive().c_str(), &bytes, error, &status, 0);
    return {ok, error, bytes, status};
  }
  // The last separator is a backslash, as the module writes paths; LocalArchivePath names the same
  // file natively for reading it back.
  std::string LocalArchive() const { return (dir_ / "tmp").string() + "\\Sorv07S.so.zip"; }
  fs::path LocalArchivePath() const { return dir_ / "tmp" / "Sorv07S.so.zip"; }

  Outcome Unzip(const fs::path& archive, const fs::path& target) {
    char error[kUpdateErrorBufferSize] = {};
    int32_t files = -1;
    // The target gets a trailing backslash as the module sends it; the file count comes back in
    // the bytes field of Outcome.
    const bool ok = unzip_(archive.c_str(), (target.string() + "\\").c_str(), error, &files);
    return {ok, error, files, 0};
  }

  // Names in a directory, hidden temporary files included.
  static std::vector<std::string> Names(const fs::path& dir) {
    // Sorted so comparisons do not depend on directory order; a leftover temporary file of any
    // name shows up as an extra entry.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  void* library_ = nullptr;
  CompareFileToDownFunction compare_ = nullptr;
  VLDownLoadFileExFunction download_ = nullptr;
  UnZipFilesOrDirFunction unzip_ = nullptr;
  std::string archive_;
};

TEST_F(VLDownLoadLibraryTest, ALocalFileMustBeReplacedWhenMissingOrOlderThanTheStamp) {
  const fs::path file = dir_ / "Sorv07S.so";
  WriteFileBytes(file, "module");
  // Access and modification time both set to the whole hour with zero nanoseconds, so every stamp
  // below is compared with exactly that second.
  const timespec times[2] = {May1At10(), May1At10()};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  struct Case {
    std::string_view stamp;
    bool replace;
  };
  // Later by a second, a minute or half a second means replace; equal or earlier keeps. A stamp
  // without seconds counts as that whole minute, so the one equal to the file keeps it, and a date
  // alone counts as that day's midnight.
  constexpr Case kCases[] = {
      {"2024-05-01 10:00:01", true},
      {"2024-05-01 10:00:00", false},
      {"2024-05-01 09:59:59", false},
      {"20240501100001", true},
      {"20240501095959", false},
      {"2024/05/01 10:00:01", true},
      {"2024.05.01 10:00:01", true},
      {"2024-5-1 10:00:01", true},
      {"2024-05-01T10:00:01", true},
      {"  2024-05-01 10:00:01 ", true},
      {"2024-05-01 10:01", true},
      {"2024-05-01 10:00", false},
      {"202405011001", true},
      {"20240501100000500", true},
      {"2024-05-01 10:00:00.5", true},
      {"2024-05-01 10:00:00:000", false},
      {"2024-05-02", true},
      {"20240430", false},
      // A stamp that cannot be read keeps an existing file.
      {"yesterday", false},
      {"2024-02-30 00:00:00", false},
      {"2024-05-01 24:00:00", false},
      {"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stamp);
    // A copy into std::string gives the zero-terminated text the export needs, which a string_view
    // does not promise.
    EXPECT_EQ(compare_(std::string(c.stamp).c_str(), file.c_str()), c.replace);
  }
  // A missing file needs replacing whatever the stamp, an unreadable one included; a path on a
  // drive with no mapping gives true as well.
  EXPECT_TRUE(compare_("2000-01-01 00:00:00", (dir_ / "missing.so").c_str()));
  EXPECT_TRUE(compare_("yesterday", (dir_ / "missing.so").c_str()));
  EXPECT_TRUE(compare_("2000-01-01 00:00:00", "Q:\\unmapped\\Sorv07S.so"));

  // ParseStamp is called directly to pin down which texts count as unreadable instead of merely
  // earlier: a stamp with only an hour fails, while one with hour and minute is read.
  for (std::string_view unreadable :
       {"yesterday", "2024-02-30 00:00:00", "2024-05-01 24:00:00", "2024-05/01", "2024050110",
        "2024-05-01 10", "2024-05-01 10:00:00 PM", ""}) {
    SCOPED_TRACE(unreadable);
    EXPECT_EQ(ParseStamp(unreadable), std::nullopt);
  }
}

TEST_F(VLDownLoadLibraryTest, FetchesFromFilesAddressedAnyWayTheSystemWritesThem) {
  // Stored with capitalised folders while every remote below spells them in lower case, so each
  // case also shows that the lookup ignores case.
  WriteFileBytes(dir_ / "d" / "Pub" / "Updates" / "Pkg" / "sorv07s.so.zip", archive_);
  ConfigureUpdateSource("d:\\Pub");
  struct Case {
    std::string remote, source;
  };
  const std::string pub = (dir_ / "d" / "Pub").string();
  // The same file addressed as a file URL with slashes, one with a host and backslashes, a native
  // path, a D: path, and relative names joined to a folder, a file URL or the configured source.
  const Case kCases[] = {
      {"file://" + pub + "/updates/pkg/sorv07s.so.zip", ""},
      {"FILE://localhost" + pub + "\\updates\\pkg\\sorv07s.so.zip", ""},
      {pub + "\\updates\\pkg\\sorv07s.so.zip", ""},
      {"d:\\pub\\updates\\pkg\\sorv07s.so.zip", ""},
      {"updates\\pkg\\sorv07s.so.zip", pub},
      {"\\updates\\pkg\\sorv07s.so.zip", "file://" + pub},
      {"updates\\pkg\\sorv07s.so.zip", ""},  // the configured update source
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.remote + " from " + c.source);
    // Removed first so each case proves its own fetch instead of finding the file the case before
    // left.
    fs::remove(LocalArchivePath());
    const Outcome out = Download(c.remote, c.source);
    EXPECT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.bytes, static_cast<int32_t>(archive_.size()));
    // Files have no HTTP answer, so the status is 0.
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(ReadFileBytes(LocalArchivePath()), archive_);
  }
  // A relative update source is a folder of the installation.
  ConfigureUpdateSource("d\\Pub\\");
  // Resolved below ServerPath, so this relative source names the same folder as the D: source
  // before.
  EXPECT_TRUE(Download("updates\\pkg\\sorv07s.so.zip").ok);
}

TEST_F(VLDownLoadLibraryTest, FetchesOverHttpFromTheUpdateSourceOrACompleteAddress) {
  LocalHttpServer server;
  server.Serve("/mods/updates/pkg/sorv07s.so.zip", archive_);
  ConfigureUpdateSource(server.Url("/mods"));
  // The relative remote is joined to the source's /mods, and its backslashes become slashes in the
  // request path.
  Outcome out = Download("updates\\pkg\\sorv07s.so.zip");
  EXPECT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(ReadFileBytes(LocalArchivePath()), archive_);

  // Backslashes even inside a complete address become slashes, so both fetches reach the one
  // served path and the server counts two requests.
  out = Download(server.Url("/mods/updates\\pkg\\sorv07s.so.zip"));
  EXPECT_TRUE(out.ok) << out.error;
  EXPECT_EQ(server.Requests("/mods/updates/pkg/sorv07s.so.zip"), 2);
}

TEST_F(VLDownLoadLibraryTest, AFailedFetchSaysWhyAndLeavesNoPartOfTheArchive) {
  LocalHttpServer server;
  const test_support::RefusingPort refusing;
  server.Serve("/cut/sorv07s.so.zip", std::string(200000, 'x'), LocalHttpServer::Answer::kCutShort);
  // An earlier archive at the target: every failure must leave it byte for byte and add no partial
  // file beside it.
  WriteFileBytes(LocalArchivePath(), "an archive of an earlier update");
  struct Case {
    std::string remote, source, why;
  };
  // Only substrings are checked; the cases name the HTTP status, a transfer that breaks off, an
  // unreachable source, a missing file, the setting to fill in, an unsupported scheme and an
  // unmapped drive.
  const Case kCases[] = {
      {server.Url("/missing/sorv07s.so.zip"), "", "404"},
      {server.Url("/cut/sorv07s.so.zip"), "", "cannot fetch " + server.Url("/cut/")},
      {"sorv07s.so.zip", refusing.Url("/mods/"), "sorv07s.so.zip: "},
      {(dir_ / "nowhere" / "sorv07s.so.zip").string(), "", "does not exist"},
      {"updates\\sorv07s.so.zip", "", "UpdateSource in section [Upgrader]"},
      {"ftp://example.invalid/sorv07s.so.zip", "", "use an http://, https:// or file://"},
      {"Q:\\sorv07s.so.zip", "", "no mapping for drive Q"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.remote);
    const Outcome out = Download(c.remote, c.source);
    EXPECT_FALSE(out.ok);
    EXPECT_THAT(out.error, HasSubstr(c.why));
    EXPECT_EQ(ReadFileBytes(LocalArchivePath()), "an archive of an earlier update");
    // Names lists hidden files too, so any leftover partial download would make this fail.
    EXPECT_EQ(Names(dir_ / "tmp"), std::vector<std::string>{"Sorv07S.so.zip"});
  }
}

TEST_F(VLDownLoadLibraryTest, ADownloadThatStallsOrTricklesEndsAtItsLimit) {
  LocalHttpServer server;
  server.Serve("/drip/sorv07s.so.zip", std::string(1 << 20, 'x'), LocalHttpServer::Answer::kDrip);
  server.Serve("/stall/sorv07s.so.zip", std::string(1 << 20, 'x'), LocalHttpServer::Answer::kStall);
  struct Case {
    std::string path;
    const char* deadline;
    const char* stall_seconds;
    std::string why;
  };
  // Each case's other limit lies far beyond the one it tests, so that a loaded machine cannot
  // let the other one end the download first.
  const Case kCases[] = {
      {"/drip/sorv07s.so.zip", "DeadlineSeconds=2", "60",
       "did not finish within its deadline of 2 s"},
      {"/stall/sorv07s.so.zip", "DeadlineSeconds=60", "1", "stalled: nothing arrived for 1 s"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    // The deadline comes from DeadlineSeconds, read on each call, while the stall limit is the
    // timeout argument, so the two limits are set by different routes.
    ConfigureUpgrader(c.deadline);
    const Outcome out = Download(server.Url(c.path), "", c.stall_seconds);
    EXPECT_FALSE(out.ok);
    EXPECT_THAT(out.error, HasSubstr(c.why));
    // Not even part of the served megabyte may remain in tmp after either limit ends the fetch.
    EXPECT_THAT(Names(dir_ / "tmp"), IsEmpty());
  }
}

TEST_F(VLDownLoadLibraryTest, UnpacksEveryFileOverTheOldOnesWhichReadersKeepWhole) {
  const fs::path mods = dir_ / "S_PKG";
  WriteFileBytes(mods / "SORV07S.SO", "module version 1");
  // Held open across the unpack: the old text stays readable through it only if the new file is
  // renamed over the old one instead of written into it.
  const int reader = ::open((mods / "SORV07S.SO").c_str(), O_RDONLY);
  // A file whose name differs from the existing one only in case, a folder entry, and a file whose
  // path uses a backslash.
  WriteFileBytes(dir_ / "a.zip", ZipBytes({{.name = "Sorv07S.so", .bytes = "module version 2"},
                                           {.name = "lang/", .folder = true},
                                           {.name = "lang\\Sorv07.lng", .bytes = "<lng/>"}}));
  const Outcome out = Unzip(dir_ / "a.zip", mods);
  EXPECT_TRUE(out.ok) << out.error;
  // Folder entries are not counted: three entries, two files.
  EXPECT_EQ(out.bytes, 2);  // files written
  // The upper-case name survives: the entry replaced the existing file whose name differs only in
  // case instead of adding a second one.
  EXPECT_EQ(Names(mods), (std::vector<std::string>{"SORV07S.SO", "lang"}));
  EXPECT_EQ(ReadFileBytes(mods / "SORV07S.SO"), "module version 2");
  EXPECT_EQ(ReadFileBytes(mods / "lang" / "Sorv07.lng"), "<lng/>");
  char old[32] = {};
  // Sixteen bytes, the whole old text, come through the descriptor opened before the unpack.
  EXPECT_EQ(::read(reader, old, sizeof old - 1), 16);
  EXPECT_STREQ(old, "module version 1");
  ::close(reader);
  EXPECT_EQ(fs::status(mods / "SORV07S.SO").permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);

  // A target directory that is missing is made.
  EXPECT_TRUE(Unzip(dir_ / "a.zip", dir_ / "new" / "S_PKG").ok);
  // Nothing was there before, so the entry's own spelling of the name is kept.
  EXPECT_EQ(ReadFileBytes(dir_ / "new" / "S_PKG" / "Sorv07S.so"), "module version 2");
}

TEST_F(VLDownLoadLibraryTest, AnArchiveWithAnEntryOutsideTheTargetIsRefusedWhole) {
  struct Case {
    ZipEntry hostile;
    std::string why;
  };
  // Parent parts with either separator, one following a harmless part, an absolute path, a drive,
  // and a link entry.
  const Case kCases[] = {
      {{.name = "../evil.so", .bytes = "x"}, "would be written outside"},
      {{.name = "ok/../../evil.so", .bytes = "x"}, "would be written outside"},
      {{.name = "..\\evil.so", .bytes = "x"}, "would be written outside"},
      {{.name = (dir_ / "evil.so").string(), .bytes = "x"}, "would be written outside"},
      {{.name = "C:\\evil.so", .bytes = "x"}, "would be written outside"},
      {{.name = "evil.so", .link = "../../etc/passwd"}, "neither a file nor a folder"},
  };
  // One level below top, so an escape by a single parent part would land in top, which is checked
  // below.
  const fs::path mods = dir_ / "top" / "S_PKG";
  WriteFileBytes(mods / "Sorv07S.so", "module version 1");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hostile.name);
    WriteFileBytes(dir_ / "evil.zip",
                   ZipBytes({{.name = "Sorv07S.so", .bytes = "module version 2"}, c.hostile}));
    const Outcome out = Unzip(dir_ / "evil.zip", mods);
    EXPECT_FALSE(out.ok);
    EXPECT_THAT(out.error, HasSubstr(c.why));
    // The harmless first entry is not written either: the whole archive is refused before anything
    // is written.
    EXPECT_EQ(Names(mods), std::vector<std::string>{"Sorv07S.so"});
    EXPECT_EQ(ReadFileBytes(mods / "Sorv07S.so"), "module version 1");
    EXPECT_FALSE(fs::exists(dir_ / "top" / "evil.so"));
    EXPECT_EQ(Names(dir_ / "top"), std::vector<std::string>{"S_PKG"});
  }
  // A name of only "." parts is empty and gives nullopt; repeated and mixed separators collapse,
  // so "./a//b\\c" gives a/b/c.
  EXPECT_FALSE(vldownload::EntryPath("./"));
  EXPECT_EQ(vldownload::EntryPath("./a//b\\c"), fs::path("a/b/c"));
}

TEST_F(VLDownLoadLibraryTest, AnArchiveThatCollidesOrIsTooLargeIsRefusedBeforeAnythingIsReplaced) {
  ConfigureUpgrader("MaxUnpackedMB=1");
  const fs::path mods = dir_ / "S_PKG";
  WriteFileBytes(mods / "Sorv07S.so", "module version 1");
  WriteFileBytes(mods / "Data" / "keep.txt", "kept");
  WriteFileBytes(mods / "Notes", "a file");
  fs::create_directories(dir_ / "elsewhere");
  // A link below the target that points outside it; no entry may create anything through it.
  fs::create_symlink(dir_ / "elsewhere", mods / "Linked");
  std::string noise(1536 * 1024, '\0');  // 1.5 MB that does not compress
  // Each byte is derived from its index, so the same content goes into the archive that is
  // accepted at the end.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  const ZipEntry module{.name = "Sorv07S.so", .bytes = "module version 2"};
  struct Case {
    std::vector<ZipEntry> entries;
    std::string why;
  };
  // A file where a folder is, in either case; a folder needed where a file is; paths through the
  // link; two names in the archive differing in case or as file and folder; too large by size, and
  // 900 KB of zeros that compress so well that 100 times the archive's size falls short of it.
  const Case kCases[] = {
      {{module, {.name = "Data", .bytes = "a file"}}, "would replace the folder"},
      {{module, {.name = "data", .bytes = "a file"}}, "would replace the folder"},
      {{module, {.name = "Notes/x.txt", .bytes = "x"}}, "needs a folder"},
      {{module, {.name = "Notes/", .folder = true}}, "needs a folder"},
      {{module, {.name = "Linked/x.txt", .bytes = "x"}}, "through the symbolic link"},
      {{module, {.name = "Linked/", .folder = true}}, "through the symbolic link"},
      {{module, {.name = "a.txt", .bytes = "1"}, {.name = "A.TXT", .bytes = "2"}}, "collides"},
      {{module, {.name = "x", .bytes = "1"}, {.name = "x/y", .bytes = "2"}}, "collides"},
      {{module, {.name = "big.bin", .bytes = noise}}, "more than the limit of 1 MB"},
      {{module, {.name = "zeros.bin", .bytes = std::string(900 * 1024, '\0'), .deflate = true}},
       "more than 100 times its size"},
  };
  // Taken once; every refused case must leave exactly these entries, the link included.
  const std::vector<std::string> before = Names(mods);
  for (const Case& c : kCases) {
    // Traced by the last entry, the one each case expects to be refused.
    SCOPED_TRACE(c.entries.back().name);
    WriteFileBytes(dir_ / "bad.zip", ZipBytes(c.entries));
    const Outcome out = Unzip(dir_ / "bad.zip", mods);
    EXPECT_FALSE(out.ok);
    EXPECT_THAT(out.error, HasSubstr(c.why));
    EXPECT_EQ(Names(mods), before);
    EXPECT_EQ(ReadFileBytes(mods / "Sorv07S.so"), "module version 1");
    EXPECT_EQ(ReadFileBytes(mods / "Data" / "keep.txt"), "kept");
    EXPECT_THAT(Names(dir_ / "elsewhere"), IsEmpty());
  }
  // Within the limits the same archive goes in whole.
  ConfigureUpgrader("MaxUnpackedMB=2");
  WriteFileBytes(dir_ / "ok.zip", ZipBytes({module, {.name = "big.bin", .bytes = noise}}));
  EXPECT_TRUE(Unzip(dir_ / "ok.zip", mods).ok);
  EXPECT_EQ(ReadFileBytes(mods / "big.bin"), noise);
}

// Sets or clears the immutable flag of a file; false where the file system or the user's rights
// do not allow it.
bool SetImmutable(const fs::path& file, bool on) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // Reads the flags first and changes only the immutable bit, so other attributes stay; a failed
  // read leaves ok false and the write is skipped.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

TEST_F(VLDownLoadLibraryTest, WhenARenameFailsLateEverythingAlreadySwappedInIsPutBack) {
  const fs::path mods = dir_ / "S_PKG";
  WriteFileBytes(mods / "a.txt", "old a");
  WriteFileBytes(mods / "Sorv07S.so", "module version 1");
  // A file that cannot be replaced, as the last of the archive: the others are in place by then.
  if (!SetImmutable(mods / "Sorv07S.so", true)) {
    GTEST_SKIP() << "the immutable flag needs root and a file system that has it";
  }
  // The destructor clears the flag on every way out of the test, failed expectations included, so
  // TearDown can remove the file.
  struct Clear {
    fs::path file;
    ~Clear() { SetImmutable(file, false); }
  } clear{mods / "Sorv07S.so"};
  // Sorv07S.so comes last, so a.txt and new/b.txt are already swapped in when its rename fails.
  WriteFileBytes(dir_ / "a.zip", ZipBytes({{.name = "a.txt", .bytes = "new a"},
                                           {.name = "new/b.txt", .bytes = "b"},
                                           {.name = "Sorv07S.so", .bytes = "module version 2"}}));
  const Outcome out = Unzip(dir_ / "a.zip", mods);
  EXPECT_FALSE(out.ok);
  EXPECT_THAT(out.error, HasSubstr("cannot replace " + (mods / "Sorv07S.so").string()));
  EXPECT_EQ(ReadFileBytes(mods / "a.txt"), "old a");
  EXPECT_EQ(ReadFileBytes(mods / "Sorv07S.so"), "module version 1");
  // Besides a.txt being put back, the folder made for new/b.txt is gone as well.
  EXPECT_EQ(Names(mods), (std::vector<std::string>{"Sorv07S.so", "a.txt"}));
}

TEST_F(VLDownLoadLibraryTest, ASymbolicLinkWhereAFileGoesIsReplacedNotWrittenThrough) {
  const fs::path mods = dir_ / "S_PKG";
  WriteFileBytes(dir_ / "victim.so", "not to be touched");
  fs::create_directories(mods);
  // The link stands where the archive's file goes and points outside the target.
  fs::create_symlink(dir_ / "victim.so", mods / "Sorv07S.so");
  WriteFileBytes(dir_ / "a.zip", archive_);
  const Outcome out = Unzip(dir_ / "a.zip", mods);
  EXPECT_TRUE(out.ok) << out.error;
  // The link itself was replaced by a regular file while its target kept its text.
  EXPECT_FALSE(fs::is_symlink(mods / "Sorv07S.so"));
  EXPECT_EQ(ReadFileBytes(mods / "Sorv07S.so"), "module version 2");
  EXPECT_EQ(ReadFileBytes(dir_ / "victim.so"), "not to be touched");
  EXPECT_EQ(Names(mods), std::vector<std::string>{"Sorv07S.so"});
}

TEST_F(VLDownLoadLibraryTest, ACutShortDamagedOrEmptyArchiveLeavesTheOldFilesWhole) {
  const fs::path mods = dir_ / "S_PKG";
  WriteFileBytes(mods / "Sorv07S.so", "module version 1");
  std::string big(300000, '\0');
  // Built from each index, so a 32-byte slice from its middle can be found in the archive below.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  const std::string whole = ZipBytes({{.name = "Sorv07S.so", .bytes = big}});
  // Whole headers, but the last file's data damaged: found only once a new folder and a file in
  // it have been written.
  std::string damaged =
      ZipBytes({{.name = "new/a.txt", .bytes = "a"}, {.name = "Sorv07S.so", .bytes = big}});
  // Flips one byte in the middle of the second file's data; the headers stay whole, so only
  // reading that data shows the damage.
  damaged[damaged.find(big.substr(150000, 32)) + 7] ^= 0x55;
  struct Case {
    std::string bytes, why;
  };
  // Half an archive, damaged data, only its first 20 bytes, an archive with a folder and no file,
  // and bytes that are no archive.
  const Case kCases[] = {
      {whole.substr(0, whole.size() / 2), "cannot unpack"},
      {damaged, "cannot unpack"},
      {whole.substr(0, 20), "cannot unpack"},
      {ZipBytes({{.name = "empty/", .folder = true}}), "holds no file"},
      {"not an archive at all", "cannot unpack"},
  };
  for (const Case& c : kCases) {
    WriteFileBytes(dir_ / "bad.zip", c.bytes);
    const Outcome out = Unzip(dir_ / "bad.zip", mods);
    EXPECT_FALSE(out.ok);
    EXPECT_THAT(out.error, HasSubstr(c.why));
    EXPECT_EQ(ReadFileBytes(mods / "Sorv07S.so"), "module version 1");
    EXPECT_EQ(Names(mods), std::vector<std::string>{"Sorv07S.so"});
  }
  // An archive that does not exist is refused as well.
  EXPECT_FALSE(Unzip(dir_ / "missing.zip", mods).ok);
}

TEST(ErrorBufferTest, ALongTextIsCutWithoutSplittingACharacter) {
  struct Case {
    std::string text;
    int code_page;
    size_t kept;
  };
  const std::string gb = "\xB8\xFC\xD0\xC2";  // two double-byte characters of code page 936
  // In the third case the pairs end at 2 + 126 × 2 = 254 bytes and the next pair would reach 256,
  // so it is dropped; with code page 950, 254 letters leave no room for a two-byte character.
  const Case kCases[] = {
      {std::string(300, 'a'), 437, 255},
      {std::string(300, 'a'), 936, 255},
      {"aa" + std::string(300, '\xB8'), 936, 254},  // aa, then 126 pairs: one byte stays free
      {std::string(300, '\xB8'), 437, 255},
      {std::string(254, 'a') + gb, 950, 254},
      {"short " + gb, 936, 10},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kept);
    char buffer[vldownload::kErrorBufferSize];
    // Prefilled with 'z' so a missing terminator would show as extra text.
    std::memset(buffer, 'z', sizeof buffer);
    vldownload::CopyErrorText(c.text, buffer, sizeof buffer, c.code_page);
    EXPECT_EQ(std::string(buffer), c.text.substr(0, c.kept));
  }
}

TEST_F(VLDownLoadLibraryTest, AnErrorTooLongForTheBufferIsCutAndTerminated) {
  // More than 400 characters of path, so the error text naming it is longer than the buffer.
  const std::string remote = (dir_ / std::string(200, 'n') / std::string(200, 'm')).string();
  char error[kUpdateErrorBufferSize + 16];
  std::memset(error, 'z', sizeof error);
  int32_t bytes = 0, status = 0;
  EXPECT_FALSE(download_(0, "", "PLOV", "60", remote.c_str(), LocalArchive().c_str(), &bytes, error,
                         &status, 0));
  // The text fills the buffer up to the terminator in its last byte, and the first byte past it is
  // still 'z', so nothing was written beyond the buffer.
  EXPECT_EQ(std::strlen(error), kUpdateErrorBufferSize - 1);
  EXPECT_EQ(error[kUpdateErrorBufferSize], 'z');
}

}  // namespace
}  // namespace tessary
