#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessary {

// The terminal face of the progress window: one line on standard error, redrawn in place,
//   <caption>  <label> [#########           ] 1,234/14,000  4,600/s  0:03 left
// fitted to the terminal's width. Draws only when standard error is a terminal.
class StatusTerminal {
 public:
  using Clock = std::chrono::steady_clock;

  StatusTerminal();
  // Ends the line when something was drawn.
  ~StatusTerminal();
  StatusTerminal(const StatusTerminal&) = delete;
  StatusTerminal& operator=(const StatusTerminal&) = delete;

  bool Enabled() const { return enabled_; }
  // True when enough time has passed since the last drawing for another (a few a second).
  bool Due() const { return enabled_ && Clock::now() >= next_draw_; }
  // The rate and the time left are measured from here, with done records at the start.
  void Start(int64_t done);
  // Draws the line now; texts are UTF-8.
  void Draw(std::string_view caption, std::string_view label, int64_t done, int64_t total);

  // The line as drawn for a terminal of width columns, at a rate (records per second, 0 when
  // not known yet). Exposed for tests.
  static std::string Line(std::string_view caption, std::string_view label, int64_t done,
                          int64_t total, double rate, int width);

  // Time spent drawing by every progress window of the process, and the number of drawings.
  struct Totals {
    std::chrono::nanoseconds time{0};
    int64_t draws = 0;
  };
  static Totals DrawTotals();

 private:
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point start_, next_draw_;
  int64_t start_done_ = 0;
};

}  // namespace tessary
