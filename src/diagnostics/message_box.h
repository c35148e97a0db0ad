#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tessary {

// The answers of a modal message box.
enum class DialogButton { kOk, kCancel, kAbort, kRetry, kIgnore, kYes, kNo };

// Shows a modal message box offering buttons and returns the answer. A server has nobody to
// answer a dialog and must never wait for one: the text goes to the alert log (with the
// buttons offered and the answer taken) and the default answer is returned. A handler set with
// SetMessageBoxHandler answers instead (tests, a host with a user at a terminal).
DialogButton MessageDlg(std::string_view text, std::initializer_list<DialogButton> buttons,
                        DialogButton default_answer);

using MessageBoxHandler = std::function<DialogButton(
    std::string_view text, const std::vector<DialogButton>& buttons, DialogButton default_answer)>;
// Replaces the answering of message boxes of this process; an empty handler restores the alert
// log. Returns the handler replaced.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace tessary
