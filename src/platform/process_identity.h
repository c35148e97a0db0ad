#pragma once

// Which process a piece of durable work belongs to, and whether that process still runs: work
// left behind by a process that has ended may be taken over by another.

#include <string>
#include <string_view>

namespace tessary {

// "<host>|<boot id>|<process id>|<start time>": names this process among every process that
// ever ran on this machine (a process id alone is reused, and the start time is counted from
// the machine's start). Contains no other "|".
std::string ProcessIdentity();

enum class ProcessState {
  kThis,     // this process
  kRunning,  // another process of this machine, still running
  kEnded,    // a process of this machine that has ended, or that ran before the machine started
  kUnknown,  // a process of another machine, or a text that names no process
};

// The state of the process an identity of ProcessIdentity names.
ProcessState StateOf(std::string_view identity);

}  // namespace tessary
