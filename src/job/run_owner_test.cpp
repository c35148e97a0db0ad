/*
 * Checks that a run counts as ended once its RunOwner is destroyed, while another run of the same
 * process stays running. Also checks that texts without a whole run number, or with a foreign
 * process part, are not taken for ended.
 */
#include "job/run_owner.h"

#include <gtest/gtest.h>

#include <optional>

namespace tessary {
namespace {

TEST(RunOwnerTest, ARunOfThisProcessEndsWithItsOwner) {
  // An optional lets the first owner end in the middle of the test while the second lives on.
  std::optional<RunOwner> first(std::in_place);
  const std::string text = first->Text();
  RunOwner second;
  EXPECT_NE(text, second.Text());
  EXPECT_FALSE(RunOwner::Ended(text));
  EXPECT_FALSE(RunOwner::Ended(second.Text()));
  first.reset();
  EXPECT_TRUE(RunOwner::Ended(text));
  EXPECT_FALSE(RunOwner::Ended(second.Text()));
}

TEST(RunOwnerTest, TextsThatNameNoRunAreNotTakenForEnded) {
  RunOwner run;
  const std::string process = run.Text().substr(0, run.Text().rfind('|'));
  for (const std::string& text : {std::string(), std::string("x"), process, process + "|",
                                  process + "|x", std::string("other-host|b|1|1|1")}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(RunOwner::Ended(text));
  }
}

}  // namespace
}  // namespace tessary
