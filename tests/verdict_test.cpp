// How the scripts read a review: which lines of ocr's output are critical
// findings that refuse a merge, and which only name the word.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.hpp"
#include "tests/support/scripts.hpp"
#include "tui/base/proc.hpp"

using testsupport::contains;
using testsupport::scriptRun;
using testsupport::writeFile;

namespace {

// The lines `criticals` picks out of `text`.
std::string criticalsOf(const std::string& text) {
  testsupport::tempFolder tmp{"verdict-test"};
  writeFile(tmp / "ocr.out", text);
  const std::string bin = std::string(HARNESS_SOURCE_DIR) + "/bin";
  auto found = base::run(
      {"bash", "-c", "source \"$1/common.bash\" && source \"$1/change.bash\" && criticals \"$2\"",
       "criticals", bin, (tmp / "ocr.out").string()});
  if (!found) return "failed: " + found.error().message + " " + found.error().output;
  return *found;
}

TEST(Verdict, OnlyAFindingMarkedCriticalCounts) {
  struct verdictCase {
    std::string line;
    bool critical;
  };
  const std::vector<verdictCase> cases = {
      {"src/b.cpp:9: critical: use after free", true},
      {"CRITICAL: a secret in the log", true},
      {"[critical] leak in the parser", true},
      {"(Critical) race on the cache", true},
      {"Severity: Critical", true},
      {"severity=critical", true},
      {"2 critical findings", true},
      {"Summary: 10 critical, 3 major", true},
      {"No critical issues found.", false},
      {"0 critical", false},
      {"Found 0 critical issues", false},
      {"critical: 0", false},
      {"Critical: none", false},
      {"non-critical: style", false},
      {"src/a.cpp:3: minor: naming", false},
      {"this is critically important", false},
      {"version 1.2 critical path", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(criticalsOf(c.line + "\n"), c.critical ? c.line + "\n" : "") << c.line;
  }
}

class ReviewReading : public testsupport::scriptsFixture {};

// A review that says it found nothing critical lets the merge through, and
// its verdict names no critical finding.
TEST_F(ReviewReading, NoCriticalIssuesFoundIsNoFinding) {
  withOcr();
  const std::string said = "Reviewed 1 file.\nNo critical issues found.\n0 critical, 1 minor";
  scriptRun review = run("review", {"TSK-1"}, {"OCR_FAKE_SAY=" + said});
  EXPECT_EQ(review.status, 0) << review.output;
  EXPECT_FALSE(contains(review.lastLine(), "critical")) << review.output;

  scriptRun merge = run("merge", {"TSK-1"}, {"OCR_FAKE_SAY=" + said});
  EXPECT_EQ(merge.status, 0) << merge.output;
  EXPECT_TRUE(contains(merge.lastLine(), "merged into main")) << merge.output;
}

}  // namespace
