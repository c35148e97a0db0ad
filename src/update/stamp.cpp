/*
 * Turns published modification stamps into local-time moments and compares them with file
 * modification times. ParseStamp trims the text and tries the fixed-width all-digit form first. If
 * that fails, it reads the separated form with Cursor. It range-checks the parts, then lets mktime
 * apply the local zone. NeedsReplacing compares a file's modification time with that moment.
 * SetModificationTime writes a moment back, so a file stamped with exactly the published moment no
 * longer counts as older.
 */
#include "update/stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "common/text.h"
#include "platform/date_time.h"

namespace tessary {
namespace {

// Reads a stamp text from the front.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool Done() const { return pos_ == text_.size(); }

  // A number of min to max digits; nullopt (consuming nothing) when fewer are there.
  std::optional<int> Digits(size_t min, size_t max) {
    // Callers ask for at most four digits, so value stays below 10000 and cannot overflow.
    size_t n = 0;
    int value = 0;
    while (n < max && pos_ + n < text_.size() && text_[pos_ + n] >= '0' && text_[pos_ + n] <= '9') {
      value = value * 10 + (text_[pos_ + n] - '0');
      ++n;
    }
    // The position and last_digits_ move only on success, so a failed read leaves the cursor where
    // it was.
    if (n < min) return std::nullopt;
    pos_ += n;
    last_digits_ = n;
    return value;
  }
  size_t LastDigits() const { return last_digits_; }

  // The next character when it is one of chars.
  std::optional<char> Take(std::string_view chars) {
    if (Done() || chars.find(text_[pos_]) == std::string_view::npos) return std::nullopt;
    return text_[pos_++];
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t last_digits_ = 0;
};

// "YYYYMMDD[hhmm[ss[zzz]]]".
std::optional<DateParts> ReadCompact(std::string_view s) {
  // The allowed lengths are the date alone, then with hhmm, with ss and with zzz added.
  if (s.size() != 8 && s.size() != 12 && s.size() != 14 && s.size() != 17) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const auto field = [&](size_t pos, size_t n) {
    // Fields past the end of a shorter form read as 0; e.g. "20240501" gives hour, minute, second
    // and millisecond 0.
    return pos < s.size() ? std::stoi(std::string(s.substr(pos, n))) : 0;
  };
  return DateParts{field(0, 4),  field(4, 2),  field(6, 2), field(8, 2),
                   field(10, 2), field(12, 2), field(14, 3)};
}

// "YYYY-MM-DD[( |T)hh:mm[:ss[(.|:)zzz]]]" with "-", "/" or "." between the date's parts.
std::optional<DateParts> ReadSeparated(std::string_view s) {
  Cursor c(s);
  DateParts p;
  const auto year = c.Digits(4, 4);
  const auto sep = c.Take("-/.");
  const auto month = c.Digits(1, 2);
  // The second date separator must equal the first, so "2024-05/01" is refused.
  if (!year || !sep || !month || !c.Take(std::string_view(&*sep, 1))) return std::nullopt;
  const auto day = c.Digits(1, 2);
  if (!day) return std::nullopt;
  p.year = *year;
  p.month = *month;
  p.day = *day;
  // A date alone is a complete stamp.
  if (c.Done()) return p;
  // A time needs " " or "T", an hour, ":" and a minute; "2024-05-01 10" has no minute and is
  // refused.
  const auto hour = c.Take(" T") ? c.Digits(1, 2) : std::nullopt;
  const auto minute = hour && c.Take(":") ? c.Digits(1, 2) : std::nullopt;
  if (!minute) return std::nullopt;
  p.hour = *hour;
  p.minute = *minute;
  if (c.Take(":")) {
    const auto second = c.Digits(1, 2);
    if (!second) return std::nullopt;
    p.second = *second;
    if (c.Take(".:")) {
      const auto ms = c.Digits(1, 3);
      if (!ms) return std::nullopt;
      // The fraction is scaled by its digit count: ".5" gives 500 ms, ".05" gives 50, ".005" gives
      // 5.
      p.millisecond = *ms * (c.LastDigits() == 1 ? 100 : c.LastDigits() == 2 ? 10 : 1);
    }
  }
  // Any leftover character, such as a trailing "Z", makes the whole stamp invalid.
  if (!c.Done()) return std::nullopt;
  return p;
}

}  // namespace

std::optional<Moment> ParseStamp(std::string_view text) {
  const std::string trimmed = Trim(text);
  std::optional<DateParts> p = ReadCompact(trimmed);
  if (!p) p = ReadSeparated(trimmed);
  // Impossible dates such as 2024-02-30 fail IsValidDate; a second of 60 is refused too.
  if (!p || !IsValidDate(p->year, p->month, p->day) || p->hour > 23 || p->minute > 59 ||
      p->second > 59) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = p->year - 1900;
  tm.tm_mon = p->month - 1;
  tm.tm_mday = p->day;
  tm.tm_hour = p->hour;
  tm.tm_min = p->minute;
  tm.tm_sec = p->second;
  tm.tm_isdst = -1;  // whatever daylight-saving time the local zone has on that day
  const std::time_t seconds = std::mktime(&tm);
  return std::chrono::system_clock::from_time_t(seconds) +
         std::chrono::milliseconds(p->millisecond);
}

bool NeedsReplacing(std::string_view stamp, const std::filesystem::path& file) {
  struct stat st {};
  // stat follows symbolic links; a missing path or one that is not a regular file, such as a
  // directory, is always replaced.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  const std::optional<Moment> published = ParseStamp(stamp);
  if (!published) return false;
  // The nanosecond part is truncated to the system clock's resolution.
  const Moment modified =
      std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) +
      std::chrono::duration_cast<Moment::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  // Strictly before, so a file whose time equals the stamp is current; SetModificationTime relies
  // on this.
  return modified < *published;
}

bool SetModificationTime(const std::filesystem::path& file, Moment moment) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
  constexpr int64_t kBillion = 1000000000;
  // Division truncates toward zero, so a moment before the epoch leaves a negative remainder:
  // -1500000000 ns gives -1 s and -500000000 ns, normalised to -2 s and 500000000 ns.
  int64_t seconds = since_epoch / kBillion;
  int64_t nanoseconds = since_epoch % kBillion;
  if (nanoseconds < 0) {
    nanoseconds += kBillion;
    --seconds;
  }
  // The access time and the modification time both get the moment.
  const timespec times[2] = {{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)},
                             {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
  // With AT_SYMLINK_NOFOLLOW a link's own times change, not its target's.
  return ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace tessary
