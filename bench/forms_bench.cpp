// Speed of the module's windows:
//  - the conversion library on a few megabytes of GB text, beside OpenCC's own converter and
//    iconv alone on the same text (target: the library reaches 80% of OpenCC's rate);
//  - the code-page converter's ConvertAll over a form of a few hundred components;
//  - the share of a run's time that the progress window spends drawing on a terminal (a
//    pseudo-terminal here), for a run of the invoice job in this process (target: under 1%).
//
//   forms_bench [--dir DIR] [--megabytes 4] [--components 300] [--documents 5000]

#include <iconv.h>
#include <pty.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <SimpleConverter.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bench_common.h"
#include "demo/demo_company.h"
#include "forms/code_converter.h"
#include "forms/status_form.h"
#include "forms/translator.h"
#include "job/sorv07.h"
#include "platform/codepage.h"
#include "servers/stand_in_servers.h"

namespace {

namespace fs = std::filesystem;
using tessary::Variant;
using tessary::bench::Clock;
using tessary::bench::Seconds;

struct Options {
  fs::path dir;
  double megabytes = 4;
  int components = 300;
  int documents = 5000;
};

// The best of a few timings of work.
double Best(int times, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < times; ++i) {
    const Clock::time_point start = Clock::now();
    work();
    best = std::min(best, Seconds(start));
  }
  return best;
}

// Simplified-Chinese text in UTF-8 of about the given size: sentences of the kind the system's
// windows, messages and documents hold, with punctuation, digits and ASCII.
std::string SampleText(size_t bytes) {
  const char* sentences[] = {"批处理进度显示，批处理处理进度。",
                             "无法启动后端柜台(Counter)，请检查设定。",
                             "审核作业进度显示：共 1,234 笔单据。",
                             "销货单 2301-20240301001 已转为应收账款。",
                             "客户代号 C001 的结帐日为每月二十五日。",
                             "为什么这里的汇率与总公司的设定不同？",
                             "注意 !! Sql 参数值传不够 .....",
                             "众人着急地说：这批货物要在三十日前送达。",
                             "报表作业处理进度-[Q0000001]",
                             "应收发票的税额按单身合计后四舍五入。"};
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += sentences[i % std::size(sentences)];
    if (i % 4 == 3) text += "\r\n";
  }
  return text;
}

// iconv from GB to UTF-8 over the whole text: the code-page step alone.
std::string IconvGbToUtf8(iconv_t cd, const std::string& gb) {
  std::string out(gb.size() * 2 + 16, '\0');
  char* src = const_cast<char*>(gb.data());
  size_t src_left = gb.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
    throw std::runtime_error("iconv failed on the sample text");
  }
  out.resize(out.size() - dst_left);
  return out;
}

void MeasureText(const Options& o) {
  const std::string utf8 = SampleText(static_cast<size_t>(o.megabytes * 1024 * 1024));
  const std::string gb = tessary::Utf8ToCodePage(utf8, 936);
  const double mb = gb.size() / (1024.0 * 1024.0);

  const tessary::TTranslator translator;
  const opencc::SimpleConverter opencc("s2tw.json");
  iconv_t cd = iconv_open("UTF-8", "CP936");
  std::string big5, opencc_out, iconv_out;
  translator.ConvertToBig5("x", big5);  // the library builds its converter on first use

  const double library = Best(3, [&] { translator.ConvertToBig5(gb, big5); });
  const double alone = Best(3, [&] { opencc_out = opencc.Convert(utf8); });
  const double plain = Best(3, [&] { iconv_out = IconvGbToUtf8(cd, gb); });
  iconv_close(cd);
  if (tessary::CodePageToUtf8(big5, 950) != opencc_out) {
    std::printf("note: the library's text differs from OpenCC's where Big5 lacks a character\n");
  }

  std::printf("Text of %.1f MB of GB bytes (%.1f MB in UTF-8), best of 3:\n", mb,
              utf8.size() / (1024.0 * 1024.0));
  std::printf("  %-40s %8.3f s %9.1f MB/s\n", "Vllanguage.so GBtoBIG5", library, mb / library);
  std::printf("  %-40s %8.3f s %9.1f MB/s\n", "OpenCC s2tw alone (on the UTF-8 text)", alone,
              mb / alone);
  std::printf("  %-40s %8.3f s %9.1f MB/s\n", "iconv CP936 -> UTF-8 alone", plain, mb / plain);
  const double share = alone / library;
  std::printf("  the library reaches %.0f%% of OpenCC's rate (target at least 80%%): %s\n",
              100 * share, share >= 0.8 ? "met" : "MISSED");
  std::printf("  iconv alone is %.0f times as fast as OpenCC\n\n", alone / plain);
}

// A form of about n components of the kinds a window holds, with GB texts.
std::unique_ptr<tessary::TForm> BigForm(int n) {
  using namespace tessary;
  auto form = std::make_unique<TForm>();
  form->Caption = Utf8ToCodePage("应收账款批处理", 936);
  const std::string text = Utf8ToCodePage("批处理处理进度", 936);
  for (int i = 0; i < n; ++i) {
    const std::string name = "C" + std::to_string(i);
    switch (i % 6) {
      case 0:
      case 1: {
        auto& label = form->Create<TLabel>(name);
        label.Caption = text;
        label.Hint = text;
        break;
      }
      case 2: {
        auto& combo = form->Create<TComboBox>(name);
        for (int k = 0; k < 10; ++k) combo.Items.Add(text);
        combo.SetItemIndex(3);
        break;
      }
      case 3: {
        auto& memo = form->Create<TMemo>(name);
        for (int k = 0; k < 10; ++k) memo.Lines.Add(text);
        break;
      }
      case 4: {
        auto& view = form->Create<TListView>(name);
        for (int c = 0; c < 5; ++c) view.Columns.Add().Caption = text;
        for (int r = 0; r < 20; ++r) {
          TListItem& item = view.Items.Add();
          item.Caption = text;
          for (int c = 1; c < 5; ++c) item.SubItems.Add(text);
        }
        break;
      }
      default: {
        auto& grid = form->Create<TStringGrid>(name);
        for (int c = 0; c < grid.ColCount(); ++c) {
          for (int r = 0; r < grid.RowCount(); ++r) grid.SetCells(c, r, text);
        }
      }
    }
  }
  return form;
}

void MeasureConvertAll(const Options& o) {
  tessary::TCodeConverter converter;
  converter.UIConvertMode = 2;
  converter.Translator = std::make_unique<tessary::TTranslator>();
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    auto form = BigForm(o.components);
    const Clock::time_point start = Clock::now();
    converter.ConvertAll(*form);
    best = std::min(best, Seconds(start));
  }
  std::printf(
      "ConvertAll over a form of %d components (labels, combo boxes, memos, list views,\n"
      "grids; about %d texts), mode 2, best of 5: %.2f ms\n\n",
      o.components, o.components * 40, best * 1000);
}

// Standard error on a pseudo-terminal for the life of the object; what the terminal receives
// is read and dropped.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 120;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("openpty failed");
    }
    saved_ = dup(STDERR_FILENO);
    dup2(slave_, STDERR_FILENO);
    reader_ = std::thread([this] {
      char buffer[4096];
      while (read(master_, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~PseudoTerminal() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(slave_);  // the reader sees the end
    reader_.join();
    close(master_);
  }

 private:
  int master_ = -1, slave_ = -1, saved_ = -1;
  std::thread reader_;
};

void MeasureDrawing(const Options& o) {
  const fs::path dir = o.dir / ("tessary-forms-bench-" + std::to_string(getpid()));
  const auto inst = tessary::demo::BuildDemoInstallation(
      dir, {.documents = o.documents, .lines_per_document = 5, .mixed = false});
  setenv("TESSARY_REGISTRY", inst.installation.registry_file.c_str(), 1);
  tessary::RegisterStandInServers();

  double run_seconds = 0, step_seconds = 0;
  tessary::StatusTerminal::Totals before, after, loop_before, loop_after;
  const int steps = 2'000'000;
  {
    const PseudoTerminal terminal;
    before = tessary::StatusTerminal::DrawTotals();
    tessary::TdmSorv07 job;
    const Clock::time_point start = Clock::now();
    job.Run(tessary::demo::RunParams(tessary::demo::kManualReceivableType));
    run_seconds = Seconds(start);
    after = tessary::StatusTerminal::DrawTotals();

    // What one step costs when no drawing is due: a counter and a look at the clock.
    auto window = tessary::CreateForm<tessary::TfrmStatus>();
    window->ShowProgress("B", "bench", 0, steps);
    loop_before = tessary::StatusTerminal::DrawTotals();
    const Clock::time_point loop = Clock::now();
    for (int i = 0; i < steps; ++i) window->StepProgress();
    step_seconds = Seconds(loop);
    loop_after = tessary::StatusTerminal::DrawTotals();
  }
  fs::remove_all(dir);

  const double draw = std::chrono::duration<double>(after.time - before.time).count();
  const double loop_draw =
      std::chrono::duration<double>(loop_after.time - loop_before.time).count();
  const double per_step = (step_seconds - loop_draw) / steps;
  const double window = draw + per_step * o.documents;
  const double share = window / run_seconds;
  std::printf("A run of %d deliveries with the progress window on a terminal: %.3f s\n",
              o.documents, run_seconds);
  std::printf("  %lld drawings took %.3f ms; a step without drawing %.1f ns\n",
              static_cast<long long>(after.draws - before.draws), draw * 1000, per_step * 1e9);
  std::printf("  the window took %.4f%% of the run (target under 1%%): %s\n", 100 * share,
              share < 0.01 ? "met" : "MISSED");
}

// The options, or the exit status when there is nothing to measure (help, a wrong option).
std::variant<Options, int> ParseArgs(int argc, char** argv) {
  Options o;
  o.dir = tessary::bench::DefaultDirectory();
  const CLI::Range kCount(1, std::numeric_limits<int>::max());
  CLI::App app{
      "Speed of the conversion library, the code-page converter's ConvertAll and the progress "
      "window",
      "forms_bench"};
  std::string dir = o.dir.string();
  app.add_option("--dir", dir, "where the demo installation is built");
  app.add_option("--megabytes", o.megabytes, "megabytes of GB text to convert")
      ->check(CLI::Range(0.001, 4096.0))
      ->capture_default_str();
  app.add_option("--components", o.components, "components of the form for ConvertAll")
      ->check(kCount)
      ->capture_default_str();
  app.add_option("--documents", o.documents, "deliveries of the run with the progress window")
      ->check(kCount)
      ->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  o.dir = dir;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto parsed = ParseArgs(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const Options& o = std::get<Options>(parsed);
    MeasureText(o);
    MeasureConvertAll(o);
    MeasureDrawing(o);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "forms_bench: %s\n", tessary::ToUtf8(e.what()).c_str());
    return 2;
  }
}
