/*
 * Answers message boxes for the process. A handler stored in a mutex-guarded static answers when
 * one is set; otherwise MessageDlg logs the text, the offered buttons and the default answer to
 * the installation's alert log, and returns that default without waiting.
 */
#include "diagnostics/message_box.h"

#include <mutex>
#include <string>
#include <utility>

#include "diagnostics/alert_log.h"

namespace tessary {
namespace {

std::mutex& HandlerMutex() {
  static std::mutex mu;
  return mu;
}

MessageBoxHandler& Handler() {
  static MessageBoxHandler handler;
  return handler;
}

std::string_view ButtonName(DialogButton button) {
  switch (button) {
    case DialogButton::kOk:
      return "OK";
    case DialogButton::kCancel:
      return "Cancel";
    case DialogButton::kAbort:
      return "Abort";
    case DialogButton::kRetry:
      return "Retry";
    case DialogButton::kIgnore:
      return "Ignore";
    case DialogButton::kYes:
      return "Yes";
    case DialogButton::kNo:
      return "No";
  }
  // Reached only for a value outside the named buttons.
  return "?";
}

}  // namespace

DialogButton MessageDlg(std::string_view text, std::initializer_list<DialogButton> buttons,
                        DialogButton default_answer) {
  const std::vector<DialogButton> offered(buttons);
  MessageBoxHandler handler;
  {
    std::lock_guard lock(HandlerMutex());
    // The handler is copied under the lock and called after release, so a handler may itself call
    // SetMessageBoxHandler without deadlocking on the non-recursive mutex.
    handler = Handler();
  }
  if (handler) return handler(text, offered, default_answer);
  std::string line = "Message box [";
  for (size_t i = 0; i < offered.size(); ++i) {
    if (i > 0) line += '/';
    line += ButtonName(offered[i]);
  }
  ((line += "] answered ") += ButtonName(default_answer)) += ": ";
  WriteAlertLog(line + std::string(text));
  return default_answer;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(HandlerMutex());
  return std::exchange(Handler(), std::move(handler));
}

}  // namespace tessary
