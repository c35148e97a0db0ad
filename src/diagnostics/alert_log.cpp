#include "diagnostics/alert_log.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/paths.h"

namespace tessary {
namespace {

// An open file descriptor, closed when the owner goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Blank in the sense of the report's tests: nothing but control characters and spaces.
bool IsBlank(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

// "%.2d": at least two digits.
std::string TwoDigits(int n) {
  std::string digits = std::to_string(n);
  if (n >= 0 && digits.size() < 2) digits.insert(0, 1, '0');
  return digits;
}

std::string NumberedLine(std::string_view kind, int index, int code, std::string_view message) {
  return std::string(kind) + " Error " + TwoDigits(index) + ": Code: " + std::to_string(code) +
         ", Message: " + std::string(message);
}

// The class name a report prints: ours name themselves, others are demangled C++ names.
std::string ClassNameOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->ClassName();
  const char* mangled = typeid(error).name();
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

std::mutex& QueueMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& QueueName() {
  static std::string queue;
  return queue;
}

}  // namespace

void SetAlertLogQueue(std::string_view queue) {
  const std::lock_guard lock(QueueMutex());
  QueueName() = queue;
}

std::string AlertLogTag() {
  std::string queue;
  {
    const std::lock_guard lock(QueueMutex());
    queue = QueueName();
  }
  return "(pid " + std::to_string(::getpid()) + (queue.empty() ? "" : ", queue " + queue) + ") ";
}

AlertLog::AlertLog(std::string base_directory, Clock clock)
    : directory_(std::move(base_directory) + "\\Log"), clock_(std::move(clock)) {}

AlertLog AlertLog::ForInstallation(const RegistryFile& registry) {
  std::string base, unmapped;
  try {
    for (const char* name : {"ClientPath", "ServerPath"}) {
      const std::string value = registry.Value(kTessaryKey, name).value_or("");
      if (value.empty()) continue;
      try {
        ToOsPath(value);
        base = value;
        break;
      } catch (const Exception& e) {
        // Lines written under an unmapped drive would be lost; the next place takes them.
        if (unmapped.empty()) {
          unmapped = "the alert log is not under registry value \"" + std::string(name) +
                     "\" of [" + std::string(kTessaryKey) + "] (\"" + value + "\"): " + e.what();
        }
      }
    }
    if (base.empty()) base = TemporaryDirectory();
  } catch (...) {
    base = "C:\\Temp";
  }
  AlertLog log(std::move(base), Now);
  log.unmapped_ = std::move(unmapped);
  return log;
}

AlertLog AlertLog::ForInstallation() {
  AlertLog log = [] {
    try {
      return ForInstallation(SystemRegistry());
    } catch (...) {
      return AlertLog("C:\\Temp", Now);
    }
  }();
  log.tagged_ = true;
  return log;
}

std::string AlertLog::FileName(DateTime moment) const {
  return directory_ + "\\Alert_MiratoGenerator_" + StampText(moment).substr(0, 8) + ".log";
}

bool AppendLogLine(std::string_view directory, std::string_view file, std::string_view line) {
  try {
    ForceDirectories(directory);  // a directory that cannot be made shows as a failed open
    const auto path = TryToOsPath(file);
    if (!path) return false;
    // O_NOFOLLOW: a symbolic link planted at the log's name is refused, never appended through.
    const FileDescriptor out(
        ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) return false;
    // One write per line, so that concurrent writers never interleave inside a line.
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(out.get(), line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool AlertLog::Write(std::string_view text) const {
  try {
    const DateTime now = clock_();
    const std::string stamp = "[" + DateTimeToText(now) + "] " + (tagged_ ? AlertLogTag() : "");
    const std::string file = FileName(now);
    std::string line = stamp + std::string(text) + "\r\n";
    if (!unmapped_.empty()) {
      std::error_code ec;
      const auto path = TryToOsPath(file);
      if (path && !std::filesystem::exists(*path, ec)) line = stamp + unmapped_ + "\r\n" + line;
    }
    return AppendLogLine(directory_, file, line);
  } catch (...) {
    return false;
  }
}

void AlertLog::WriteExceptionReport(const std::exception* error, std::string_view proc_name,
                                    std::string_view programmer_message) const {
  try {
    const std::string hyphens(34, '-');
    Write(IsBlank(proc_name) ? hyphens + hyphens
                             : hyphens + " on " + std::string(proc_name) + " " + hyphens);
    if (error != nullptr) {
      // The report's own Chinese text is in code page 936 whatever the system's is.
      Write(Utf8ToCodePage("讯息信息:", 936));
      int count = 1;
      if (const auto* engine = dynamic_cast<const EngineError*>(error)) {
        count = 0;
        for (const EngineError::SubError& sub : engine->Errors()) {
          Write(NumberedLine("EDBEngineError", ++count, sub.code, sub.message));
        }
      } else if (const auto* os = dynamic_cast<const OsError*>(error)) {
        Write(NumberedLine("EWin32Error", 1, os->Code(), os->what()));
      } else if (const auto* io = dynamic_cast<const InOutError*>(error)) {
        Write(NumberedLine("EInOutError", 1, io->Code(), io->what()));
      } else {
        // One line with an embedded break: the message lands unstamped on the second line.
        Write("Exception is " + ClassNameOf(*error) + "\r\nMessage 01: " + error->what());
      }
      Write("ErrorMessage Count: " + std::to_string(count));
    }
    if (!IsBlank(programmer_message)) {
      Write("Programer Message: " + std::string(programmer_message));
    }
  } catch (...) {
    // A report is written on failure paths; it must not add a failure of its own.
  }
}

bool WriteAlertLog(std::string_view text) { return AlertLog::ForInstallation().Write(text); }

void WriteExceptionReport(const std::exception* error, std::string_view proc_name,
                          std::string_view programmer_message) {
  AlertLog::ForInstallation().WriteExceptionReport(error, proc_name, programmer_message);
}

}  // namespace tessary
