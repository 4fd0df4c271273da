#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "harness/Raised.h"
#include "support/RunContext.h"
#include "support/RunError.h"

namespace ages {
namespace {

TEST(RunErrorTest, EveryErrorNumberHasItsExactMessageText) {
  struct Row {
    int number;
    const char* text;
  };
  const Row rows[] = {
      {2, "Syntax error"},
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {9, "Subscript out of range"},
      {10, "Duplicate definition"},
      {11, "Division by zero"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {16, "String formula too complex"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {40, "Variable required"},
      {51, "Internal error"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {58, "File already exists"},
      {59, "Bad record length"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {69, "Communication-buffer overflow"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {73, "Advanced feature unavailable"},
      {74, "Rename across disks"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {255, "Unprintable error"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RunError::messageText(row.number), row.text) << row.number;
  }
  for (const int unknown : {0, 1, 3, 8, 12, 50, 56, 100, 254}) {
    EXPECT_EQ(RunError::messageText(unknown), "Unprintable error") << unknown;
  }
}

TEST(RunErrorTest, ReportNamesTheNumberedLineOfTheRegion) {
  struct Case {
    NumberedLine line;
    std::string words;
  };
  const Case cases[] = {
      {NumberedLine::None, " in line No line number in module AGES    "},
      {NumberedLine::Setup, " in line 10 of module AGES    "},
      {NumberedLine::Walk, " in line 50 of module AGES    "},
      {NumberedLine::Layout, " in line 200 of module AGES    "},
      {NumberedLine::Chart, " in line 220 of module AGES    "},
      {NumberedLine::Closing, " in line 400 of module AGES    "},
  };
  test::TestRun run;
  for (const Case& c : cases) {
    run.context.enterLine(c.line);
    const std::optional<RunError> raised =
        test::raisedIn(run.context, [] { RunError::raise(ErrorNumber::SubscriptOutOfRange); });
    ASSERT_TRUE(raised);
    const RunError& error = *raised;
    EXPECT_EQ(error.line(), c.line);
    const std::string report = error.reportText();
    const std::string expected_start = "\r\nSubscript out of range" + c.words + " at address ";
    EXPECT_EQ(report.substr(0, expected_start.size()), expected_start);
    EXPECT_TRUE(std::regex_match(report.substr(expected_start.size()),
                                 std::regex("[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
        << report;
  }
}

TEST(RunErrorTest, EachCallSiteKeepsOneFixedAddress) {
  auto first_site = []() -> FailureAddress {
    try {
      RunError::raise(ErrorNumber::Overflow);
    } catch (const RunError& error) {
      return error.address();
    }
  };
  auto second_site = []() -> FailureAddress {
    try {
      RunError::raise(ErrorNumber::Overflow);
    } catch (const RunError& error) {
      return error.address();
    }
  };
  const FailureAddress a1 = first_site();
  const FailureAddress a2 = first_site();
  const FailureAddress b = second_site();
  EXPECT_EQ(a1.segment, a2.segment);
  EXPECT_EQ(a1.offset, a2.offset);
  EXPECT_FALSE(a1.segment == b.segment && a1.offset == b.offset);
}

TEST(RunErrorTest, BreakIsTakenOnceAndReportsOnlyTheWord) {
  test::TestRun run;
  run.context.checkBreak();  // nothing pending: returns
  run.breaks.store(15);
  try {
    run.context.checkBreak();
    FAIL() << "a pending break must end the run";
  } catch (const RunError& error) {
    EXPECT_TRUE(error.isBreak());
    EXPECT_EQ(error.breakSignal(), 15);
    EXPECT_EQ(error.reportText(), "*Break*");
  }
  EXPECT_EQ(run.breaks.load(), 0);
  run.context.checkBreak();  // taken: returns again
}

}  // namespace
}  // namespace ages
