/*
 * Numbers the runs of a process with a counter that only grows, and keeps the numbers of live
 * RunOwner objects in a set, both under one mutex. Ended splits an owner text at its last bar. For
 * this process it asks that set; otherwise it answers true only when StateOf reports the process
 * ended.
 */
#include "job/run_owner.h"

#include <charconv>
#include <mutex>
#include <set>

#include "platform/process_identity.h"

namespace tessary {
namespace {

// The runs of this process that are going on, by number. Controllers may run on threads of
// their own.
std::mutex mutex;
std::set<uint64_t> running;
uint64_t last_number = 0;

}  // namespace

RunOwner::RunOwner() {
  {
    const std::lock_guard lock(mutex);
    number_ = ++last_number;
    running.insert(number_);
  }
  text_ = ProcessIdentity() + "|" + std::to_string(number_);
}

RunOwner::~RunOwner() {
  const std::lock_guard lock(mutex);
  running.erase(number_);
}

bool RunOwner::Ended(std::string_view owner) {
  // The last bar is used, so a process part that holds bars itself still parses.
  const size_t bar = owner.rfind('|');
  if (bar == std::string_view::npos) return false;
  uint64_t number = 0;
  const char* end = owner.data() + owner.size();
  const auto [stop, error] = std::from_chars(owner.data() + bar + 1, end, number);
  if (error != std::errc() || stop != end) return false;
  switch (StateOf(owner.substr(0, bar))) {
    case ProcessState::kThis: {
      const std::lock_guard lock(mutex);
      return !running.contains(number);
    }
    case ProcessState::kEnded:
      return true;
    case ProcessState::kRunning:
    case ProcessState::kUnknown:
      return false;
  }
  return false;
}

}  // namespace tessary
