#pragma once

#include <string>
#include <string_view>

namespace tessary {

// The batch progress window. It has no window system here: while shown it draws its caption,
// label and bar on the terminal of standard error when that is a terminal, and stays silent
// otherwise. Texts are in the system code page.
class TfrmStatus {
 public:
  TfrmStatus();
  ~TfrmStatus();
  TfrmStatus(const TfrmStatus&) = delete;
  TfrmStatus& operator=(const TfrmStatus&) = delete;

  // Sets the caption and label for the kind of job ("B" batch, "R" report, "T" approval, any
  // other kind is put in front of the generic texts), the bar range with progress 0, and shows.
  void ShowProgress(std::string_view job_kind, std::string_view job_name, int min_value,
                    int max_value);
  // Advances the bar by one and repaints.
  void StepProgress();

  const std::string& Caption() const { return caption_; }
  const std::string& LabelText() const { return label_; }
  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  int Progress() const { return progress_; }
  bool Visible() const { return visible_; }

 private:
  void Paint(bool force);

  std::string caption_;
  std::string label_;
  int min_ = 0, max_ = 100, progress_ = 0;
  bool visible_ = false;
  bool terminal_ = false;
  int painted_permille_ = -1;
};

}  // namespace tessary
