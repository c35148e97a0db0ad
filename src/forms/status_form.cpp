/*
 * Builds the batch progress form and drives it. The constructor places the bevel, gauge and label
 * and sets their design texts. ShowProgress picks texts by job kind, resets the gauge range and
 * restarts the terminal clock before showing the form. StepProgress advances the gauge and paints
 * when the terminal is due. Paint decodes each text in its control's font code page for the
 * terminal line.
 */
#include "forms/status_form.h"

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

// The code page a text drawn with the font is read in: the font's character set, as a window
// draws it.
int CodePageOf(const TFont& font) {
  // 936 and 950 are the GB and Big5 code pages; the default character set falls to the system's.
  switch (font.Charset) {
    case kGb2312Charset:
      return 936;
    case kChineseBig5Charset:
      return 950;
    default:
      return SystemCodePage();
  }
}

// Uses the given control's own font, so a label converted to Big5 decodes as Big5 while the form
// caption stays in the system code page.
std::string ForTerminal(const TControl& control, std::string_view text) {
  return CodePageToUtf8(text, CodePageOf(control.Font));
}

// Members initialise in declaration order, so components are created as Bevel1, StatusBar, Label1.
template <class T>
T& Place(TComponent& form, std::string_view name, int left, int top, int width, int height) {
  T& c = form.Create<T>(name);
  c.Left = left;
  c.Top = top;
  c.Width = width;
  c.Height = height;
  return c;
}

}  // namespace

TfrmStatus::TfrmStatus()
    : Bevel1(Place<TBevel>(*this, "Bevel1", 10, 10, 405, 37)),
      StatusBar(Place<TGauge>(*this, "StatusBar", 17, 22, 389, 18)),
      Label1(Place<TLabel>(*this, "Label1", 17, 3, 0, 0)) {
  SetName("frmStatus");
  BorderStyle = TFormBorderStyle::bsSingle;
  BorderIcons = biSystemMenu;
  Position = TPosition::poScreenCenter;
  ClientWidth = 424;
  ClientHeight = 55;
  Color = kClBtnFace;
  Font.Name = DesignText("宋体");
  Font.Height = -11;
  Caption = DesignText("批处理进度显示");
  StatusBar.Kind = TGaugeKind::gkHorizontalBar;
  StatusBar.ForeColor = kClBlue;
  StatusBar.BackColor = kClWindow;
  StatusBar.Font.Name = DesignText("宋体");
  StatusBar.Font.Height = -13;
  StatusBar.Font.Color = kClBlue;
  StatusBar.SetProgress(0);
  Label1.Font.Name = DesignText("宋体");
  Label1.Font.Height = -13;
  Label1.Font.Color = kClWindowText;
  Label1.Caption = DesignText("批处理处理进度");
}

// The final paint runs before terminal_ is destroyed, whose destructor then ends the line.
TfrmStatus::~TfrmStatus() {
  // The line ends showing where the run got to.
  if (Visible && terminal_.Enabled()) Paint();
  FormDestroy();
}

const ClassInfo& TfrmStatus::StaticClass() {
  static const ClassInfo info{"TfrmStatus", &TVLForm::StaticClass(), {}};
  return info;
}

void TfrmStatus::ShowProgress(std::string_view job_kind, std::string_view job_name, int min_value,
                              int max_value) {
  static constexpr KindTexts kB{"CaptionB", "批处理进度显示", "LblB", "批处理处理进度"};
  static constexpr KindTexts kR{"CaptionR", "报表作业进度显示", "LblR", "报表作业处理进度"};
  static constexpr KindTexts kT{"CaptionT", "审核作业进度显示", "LblT", "审核作业处理进度"};
  static constexpr KindTexts kO{"CaptionO", "作业进度显示", "LblO", "作业处理进度"};
  const std::string kind = UpperAscii(job_kind);
  // Kinds compare after ASCII upper-casing, so "b" picks the batch texts; every other kind takes
  // the generic ones.
  const KindTexts& t = kind == "B" ? kB : kind == "R" ? kR : kind == "T" ? kT : kO;
  // The address comparison detects the generic choice, and the kind is prefixed as given: "Batch"
  // gives "Batch作业进度显示".
  const std::string prefix = &t == &kO ? std::string(job_kind) : std::string();
  std::string caption, label;
  GetLangText("TfrmStatus", t.caption_key, caption, false, DesignText(t.caption));
  GetLangText("TfrmStatus", t.label_key, label, false, DesignText(t.label));
  Caption = prefix + caption;
  // An empty job name still yields "-[]".
  Label1.Caption = prefix + label + "-[" + std::string(job_name) + "]";

  // Range and progress are reset on every show, so a later show starts again at 0.
  StatusBar.SetMinValue(min_value);
  StatusBar.SetMaxValue(max_value);
  StatusBar.SetProgress(0);
  // After the first conversion the caption and label just written are unconverted, so they are
  // converted here individually.
  if (Converted) {
    VlConverter.ConvertSysCaption(*this);
    Label1.Caption = VlConverter.ConvertValue(Variant(Label1.Caption)).ToText();
  }
  ConvertForm();
  // Restarts the rate clock at progress 0 so the rate counts only this run.
  terminal_.Start(0);
  Show();
}

void TfrmStatus::StepProgress() {
  StatusBar.SetProgress(StatusBar.Progress() + 1);
  // What processing the window's messages comes to here: the bar is painted when due.
  if (Visible && terminal_.Due()) Paint();
}

void TfrmStatus::Paint() {
  if (!terminal_.Enabled()) return;
  // Values are widened to 64 bits before subtracting the minimum; min 5, max 15, progress 8 gives
  // 3 of 10.
  terminal_.Draw(ForTerminal(*this, Caption), ForTerminal(Label1, Label1.Caption),
                 int64_t{StatusBar.Progress()} - StatusBar.MinValue(),
                 int64_t{StatusBar.MaxValue()} - StatusBar.MinValue());
}

}  // namespace tessary
