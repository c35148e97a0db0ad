/*
 * Checks the batch controller against a job module that always fails in its preparation.
 * FailingModule counts its constructions and destructions in two globals, and the fixture points
 * dmBatchClass at it before each test and clears it afterwards. Each test gets a controller from
 * NewSvrController, runs Execute and reads the result getters. Together they show that the module
 * is built once and kept after errors, that it receives the run mode and the stop request, and
 * that a missing job class raises the internal error.
 */
#include "entry/controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/exception.h"

namespace tessary {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// These are reset in SetUp, so each test can tell how often the controller built and freed its
// module.
int g_created = 0;
int g_destroyed = 0;

// Reports a message, then fails in its preparation.
class FailingModule : public TdmBatch {
 public:
  FailingModule() { ++g_created; }
  ~FailingModule() override { ++g_destroyed; }
  // The base preparation runs first, and this result is added to what it left. The throw then ends
  // the run, and the tests read this text back through the controller.
  void InitBatch() override {
    TdmBatch::InitBatch();
    SetResult("partial");
    throw Exception("boom");
  }
};

Variant Params() {
  // No company database: the run needs no database before the preparation.
  return Variant::ArrayOf({"Q", "C", "U", Variant::ArrayOf({"", "Y", ""}), "", ""});
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry is pointed at a path that does not exist, so no installation on the machine
    // affects the runs.
    setenv("TESSARY_REGISTRY", "/nonexistent/registry.reg", 1);
    g_created = g_destroyed = 0;
    dmBatchClass = []() -> std::unique_ptr<TdmBatch> { return std::make_unique<FailingModule>(); };
  }
  void TearDown() override {
    dmBatchClass = nullptr;
    unsetenv("TESSARY_REGISTRY");
  }
};

TEST_F(ControllerTest, FreshControllerReportsThatNothingRan) {
  auto c = NewSvrController();
  c->Initialize();
  EXPECT_EQ(c->GetResultCode(), u"-1");
  EXPECT_EQ(c->GetResultText(), u"Com Does not Execute!");
  c->ReleaseJob();
  // Releasing twice while nothing is held must not fail or build a module.
  c->ReleaseJob();
  EXPECT_EQ(g_created, 0);
}

TEST_F(ControllerTest, ErrorsLeaveTheResultsReadableAndTheModuleHeldOnce) {
  auto c = NewSvrController();
  EXPECT_THAT([&] { c->Execute(Params()); }, ThrowsMessage<Exception>(HasSubstr("boom")));
  EXPECT_EQ(c->GetResultCode(), u"E;-1; ");
  EXPECT_EQ(c->GetResultText(), u"partial; ");
  // The second Execute throws again, yet g_created stays 1, so the held module is reused rather
  // than rebuilt.
  EXPECT_THROW(c->Execute(Params()), Exception);
  EXPECT_EQ(g_created, 1);
  c.reset();
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ControllerTest, HostsFindTheRunModeAndTheDataModuleGetsIt) {
  struct Writer : RunReportWriter {
    void WriteRecord(std::string_view, const ReportTally&) noexcept override {}
  } writer;
  auto c = NewSvrController();
  auto* mode = dynamic_cast<RunModeControl*>(c.get());
  ASSERT_NE(mode, nullptr);
  mode->SetRunMode(true, &writer);
  EXPECT_THROW(c->Execute(Params()), Exception);
  // The data module is read after a failed run, which works because the controller keeps it.
  const TdmBatch* dm = static_cast<TDLLBTSvrCtrller*>(c.get())->DataModule();
  EXPECT_TRUE(dm->Preview);
  EXPECT_EQ(dm->ReportWriter, &writer);
  // Until the host says otherwise; a controller that was never told runs for real.
  mode->SetRunMode(false, nullptr);
  EXPECT_THROW(c->Execute(Params()), Exception);
  EXPECT_FALSE(dm->Preview);
  EXPECT_EQ(dm->ReportWriter, nullptr);
  // The stop request reaches the data module the same way.
  auto* stop = dynamic_cast<RunStopControl*>(c.get());
  ASSERT_NE(stop, nullptr);
  std::atomic<int> signal{0};
  stop->SetStopRequest(&signal);
  EXPECT_THROW(c->Execute(Params()), Exception);
  EXPECT_EQ(dm->StopRequest, &signal);
}

TEST_F(ControllerTest, MissingJobClassIsTheInternalError) {
  // With no job class the run stops before any module exists, so the result text below is still
  // the not-executed one.
  dmBatchClass = nullptr;
  auto c = NewSvrController();
  EXPECT_THAT([&] { c->Execute(Params()); },
              ThrowsMessage<Exception>(
                  testing::StrEq("VLT DLL Internal Error :\rNot Assign \"dmBatchClass\" varible")));
  EXPECT_EQ(c->GetResultText(), u"Com Does not Execute!");
}

}  // namespace
}  // namespace tessary
