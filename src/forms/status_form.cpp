#include "forms/status_form.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "language/lang_package.h"
#include "platform/ascii.h"
#include "platform/codepage.h"

namespace tessary {
namespace {

struct KindTexts {
  const char* caption_key;
  const char* caption;
  const char* label_key;
  const char* label;
};

// Looks a window text up in the client's language packages, falling back to the built-in text.
std::string GetLangText(std::string_view key, std::string_view default_utf8) {
  std::string text;
  GetLangMsg(TDesignType::dtClient, "TfrmStatus", key, text, Ansi(default_utf8));
  return text;
}

}  // namespace

TfrmStatus::TfrmStatus() : terminal_(isatty(STDERR_FILENO) == 1) {}

TfrmStatus::~TfrmStatus() {
  if (visible_ && terminal_) std::fputs("\n", stderr);
}

void TfrmStatus::ShowProgress(std::string_view job_kind, std::string_view job_name, int min_value,
                              int max_value) {
  static constexpr KindTexts kB{"CaptionB", "批处理进度显示", "LblB", "批处理处理进度"};
  static constexpr KindTexts kR{"CaptionR", "报表作业进度显示", "LblR", "报表作业处理进度"};
  static constexpr KindTexts kT{"CaptionT", "审核作业进度显示", "LblT", "审核作业处理进度"};
  static constexpr KindTexts kO{"CaptionO", "作业进度显示", "LblO", "作业处理进度"};
  const std::string kind = UpperAscii(job_kind);
  const KindTexts& t = kind == "B" ? kB : kind == "R" ? kR : kind == "T" ? kT : kO;
  const std::string prefix = &t == &kO ? std::string(job_kind) : std::string();
  caption_ = prefix + GetLangText(t.caption_key, t.caption);
  label_ = prefix + GetLangText(t.label_key, t.label) + "-[" + std::string(job_name) + "]";
  min_ = min_value;
  max_ = max_value;
  progress_ = 0;
  visible_ = true;
  Paint(true);
}

void TfrmStatus::StepProgress() {
  ++progress_;
  if (visible_) Paint(false);
}

void TfrmStatus::Paint(bool force) {
  if (!terminal_) return;
  const int span = std::max(1, max_ - min_);
  const int permille = std::clamp((progress_ - min_) * 1000 / span, 0, 1000);
  // Repaint only when the bar moves visibly; a run may have a million rows.
  if (!force && permille == painted_permille_) return;
  painted_permille_ = permille;
  constexpr int kWidth = 40;
  const int filled = permille * kWidth / 1000;
  std::fprintf(stderr, "\r%s  %s [%s%s] %d/%d", ToUtf8(caption_).c_str(), ToUtf8(label_).c_str(),
               std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(),
               progress_ - min_, max_ - min_);
  std::fflush(stderr);
}

}  // namespace tessary
