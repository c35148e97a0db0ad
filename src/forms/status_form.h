#pragma once

#include <string>
#include <string_view>

#include "forms/status_terminal.h"
#include "forms/vl_form.h"

namespace tessary {

// The batch progress window: a caption, a label with the job's name and a bar. There is no
// window system here: while shown it draws what the window shows (caption, label, bar, and the
// rate and time left) as one line on standard error when that is a terminal, and stays silent
// otherwise. Everything else (texts from the packages, conversion) happens either way.
// Create with CreateForm<TfrmStatus>().
class TfrmStatus : public TVLForm {
 public:
  TfrmStatus();
  ~TfrmStatus() override;

  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  // Sets the caption and the label for the kind of job ("B" batch, "R" report, "T" approval,
  // letters without case; any other kind is put in front of the generic texts) from the
  // client packages or the built-in texts, sets the bar's range with progress 0, converts the
  // window (the whole window the first time, the new texts later) and shows it, which applies
  // the language packages the first time. Raises LanguageControllerError for a package that
  // exists but does not load.
  void ShowProgress(std::string_view job_kind, std::string_view job_name, int min_value,
                    int max_value);
  // Advances the bar by one; the terminal line follows a few times a second.
  void StepProgress();
  void FormDestroy() {}

  TBevel& Bevel1;
  TGauge& StatusBar;
  TLabel& Label1;

 protected:
  void Paint() override;

 private:
  StatusTerminal terminal_;
};

}  // namespace tessary
