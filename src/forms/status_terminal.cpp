/*
 * Renders progress as one terminal line on standard error. Line lays out texts, a bar, counts,
 * rate and time left within a width counted in display columns. Draw computes the rate since
 * Start, rewrites the line in place and sets the next draw time. A file-wide Totals gathers draw
 * counts and time across every instance.
 */
#include "forms/status_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessary {
namespace {

// Drawing a few times a second is all an eye follows; more would cost a run time.
constexpr auto kDrawInterval = std::chrono::milliseconds(200);
// The rate is shown once this many records and this much time have passed.
constexpr int64_t kRateRecords = 5;
constexpr auto kRateTime = std::chrono::milliseconds(500);
// Bar length in columns is kept between 10 and 40.
constexpr int kBarMax = 40, kBarMin = 10;

// Shared by every StatusTerminal in the process and never reset.
StatusTerminal::Totals totals;

// 1,234,567
std::string Grouped(int64_t n) {
  // Commas go in every three digits from the right: 1234567 takes one at 4, then at 1, giving
  // 1,234,567.
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return n < 0 ? "-" + digits : digits;
}

// 0:03, 12:34, 1:02:03
std::string Duration(int64_t seconds) {
  char text[32];
  // 5000 s gives 1:23:20; below an hour minutes are unpadded, so 3 s gives 0:03.
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

// Decodes one UTF-8 character at text[i]; its length in bytes in length.
char32_t Decode(std::string_view text, size_t i, size_t& length) {
  const auto c = static_cast<unsigned char>(text[i]);
  // Length comes from the lead byte, then is cut to the bytes left so a truncated sequence stays
  // in range.
  length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  length = std::min(length, text.size() - i);
  // Lead-byte masks are 0x1F, 0x0F and 0x07 for two, three and four bytes.
  char32_t code = length == 1 ? c : c & (0x3F >> (length - 1));
  for (size_t k = 1; k < length; ++k) code = (code << 6) | (text[i + k] & 0x3F);
  return code;
}

// Columns a character takes on a terminal: two for the wide East Asian ones.
int Columns(char32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

int Width(std::string_view text) {
  int width = 0;
  for (size_t i = 0, length = 0; i < text.size(); i += length)
    width += Columns(Decode(text, i, length));
  return width;
}

// The longest start of text that fits in columns, cut between characters.
std::string_view Fit(std::string_view text, int columns) {
  int width = 0;
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    width += Columns(Decode(text, i, length));
    // Returns the bytes before the overflowing character, so a wide one is never split: "ab批" in 3
    // columns gives "ab".
    if (width > columns) return text.substr(0, i);
  }
  return text;
}

int TerminalWidth() {
  winsize size{};
  // Falls back to 80 columns when the size cannot be read or is zero.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

// Decided once: drawing happens only when standard error is a terminal.
StatusTerminal::StatusTerminal() : enabled_(isatty(STDERR_FILENO) == 1) {}

StatusTerminal::~StatusTerminal() {
  // Ends the drawn line so later output starts on a fresh one.
  if (drawn_) std::fputs("\n", stderr);
}

void StatusTerminal::Start(int64_t done) {
  start_ = Clock::now();
  start_done_ = done;
}

std::string StatusTerminal::Line(std::string_view caption, std::string_view label, int64_t done,
                                 int64_t total, double rate, int width) {
  std::string tail = Grouped(done) + "/" + Grouped(total);
  if (rate > 0) {
    tail += "  " + Grouped(std::llround(rate)) + "/s";
    // (14,000 - 1,234) / 4,600 = 2.78, rounded up to 3 s, shows "0:03 left"; no time left once
    // done reaches total.
    if (done < total) {
      tail += "  " + Duration(static_cast<int64_t>(std::ceil((total - done) / rate))) + " left";
    }
  }
  std::string head = std::string(caption) + "  " + std::string(label);
  // The bar takes what the texts leave, within its limits; then the texts give way.
  const int fixed = Width(tail) + 4;  // " [", "] "
  // One column is kept free so the line stays shorter than the terminal. Width 30, head 15, tail
  // "3/4" (fixed 7): 30-1-7-15 = 7, clamped to 10, and the head is cut to 12 columns.
  const int bar = std::clamp(width - 1 - fixed - Width(head), kBarMin, kBarMax);
  head = std::string(Fit(head, std::max(0, width - 1 - fixed - bar)));
  // Done is clamped into range and rounded down: 3 of 4 in 10 columns fills 7; a zero total fills
  // none.
  const int filled =
      total > 0 ? static_cast<int>(std::clamp<int64_t>(done, 0, total) * bar / total) : 0;
  return head + " [" + std::string(filled, '#') + std::string(bar - filled, ' ') + "] " + tail;
}

void StatusTerminal::Draw(std::string_view caption, std::string_view label, int64_t done,
                          int64_t total) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  const auto elapsed = now - start_;
  // The rate stays 0, and hidden, until five records and half a second have passed since Start.
  const double rate = done - start_done_ >= kRateRecords && elapsed >= kRateTime
                          ? (done - start_done_) / std::chrono::duration<double>(elapsed).count()
                          : 0;
  const std::string line = Line(caption, label, done, total, rate, TerminalWidth());
  // Carriage return goes back to the line start and the erase sequence clears what a longer
  // previous line left.
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
  next_draw_ = now + kDrawInterval;
  // Only the drawing cost is timed, from the instant taken on entry.
  totals.time += Clock::now() - now;
  ++totals.draws;
}

StatusTerminal::Totals StatusTerminal::DrawTotals() { return totals; }

}  // namespace tessary
