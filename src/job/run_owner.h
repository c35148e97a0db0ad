#pragma once

// Who holds the documents a run committed and has not yet submitted: the run's process and the
// number of the run in it, so that another run can tell whether the holder has ended.

#include <cstdint>
#include <string>
#include <string_view>

namespace tessary {

class RunOwner {
 public:
  // A new run of this process; it counts as running while the object lives.
  RunOwner();
  ~RunOwner();
  RunOwner(const RunOwner&) = delete;
  RunOwner& operator=(const RunOwner&) = delete;

  // "<process identity>|<run number>", what the table of pending documents keeps.
  const std::string& Text() const { return text_; }

  // True when the run that owner (a Text()) names has ended: its process has ended, or it is a
  // run of this process whose RunOwner is gone. False for runs that may still go on, for runs of
  // other machines (which cannot be asked) and for texts that name no run.
  static bool Ended(std::string_view owner);

 private:
  uint64_t number_;
  std::string text_;
};

}  // namespace tessary
