/*
 * Pins down the exact text users see from run errors: the message of a number, the full report
 * with its line and address, the one-line form for standard error, and the break. The report tests
 * raise a RunError through test::raisedIn, which hands it back as an optional, and compare whole
 * strings, so even a changed blank fails. The error-line tests go through errorLineOf, which
 * raises and catches by itself without a run context. Each test that needs a context builds its
 * own TestRun, so no entered line or pending break carries over to another test.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <set>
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
  // None of these numbers has a row above: they fall before the first row, in gaps between rows,
  // and just below 255. They must share the text of 255 instead of coming back empty or with a
  // neighbour's message.
  for (const int unknown : {0, 1, 3, 8, 12, 50, 56, 100, 254}) {
    EXPECT_EQ(RunError::messageText(unknown), "Unprintable error") << unknown;
  }
}

TEST(RunErrorTest, ReportNamesTheNumberedLineOfTheRegion) {
  struct Case {
    NumberedLine line;
    std::string words;
  };
  // Without a line the wording differs twice: "No line number" stands where the digits would, and
  // "in module" replaces "of module". The four blanks after AGES belong to the report, and with
  // the blank that opens " at address" five stand in a row.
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
    // One context serves all cases, so each pass also shows that entering a line replaces the one
    // entered before.
    run.context.enterLine(c.line);
    const std::optional<RunError> raised = test::raisedIn(run.context, [] {
      RunError::raise(ErrorNumber::SubscriptOutOfRange, FailureSite::AgeOutsideTheTable);
    });
    // This has to be an ASSERT: the lines below dereference the optional, which is undefined when
    // it is empty.
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->line(), c.line);
    EXPECT_EQ(raised->reportText(),
              "\r\nSubscript out of range" + c.words + " at address C99B:003A\r\n");
  }
}

// Every failure site and the address its reports carry. Stored reports and
// the scripts that read them match these addresses: a row here changes only
// with a deliberate change of what users see.
struct SiteCase {
  FailureSite site;
  // Two groups of four uppercase hex digits around a colon, compared as text with the end of the
  // report.
  const char* address;
};

constexpr SiteCase EverySite[] = {
    {FailureSite::ConfigFolderUnlisted, "6F93:0096"},
    {FailureSite::ConfigPathUnusable, "6F93:0099"},
    {FailureSite::ConfigOpenFailed, "6F93:009E"},
    {FailureSite::ConfigReadFailed, "6F93:00A4"},
    {FailureSite::ConfigEndsEarly, "6F93:003B"},
    {FailureSite::ConfigLineTooLong, "6F93:0048"},
    {FailureSite::JoinedTextTooLong, "6F93:0087"},
    {FailureSite::UserBaseBadName, "48D7:0018"},
    {FailureSite::UserBaseNoSuchDrive, "48D7:001A"},
    {FailureSite::UserBaseFolderUnlisted, "48D7:001C"},
    {FailureSite::UserBaseOpenFailed, "48D7:0022"},
    {FailureSite::RecordBeforeTheFirst, "48D7:002F"},
    {FailureSite::RecordBeyondOffsets, "48D7:0033"},
    {FailureSite::RecordReadRefused, "48D7:0038"},
    {FailureSite::RecordReadFailed, "48D7:003D"},
    {FailureSite::AgeOutsideTheTable, "C99B:003A"},
    {FailureSite::ChartPathEmpty, "3FF0:0012"},
    {FailureSite::ChartBadName, "3FF0:0016"},
    {FailureSite::ChartNoSuchDrive, "3FF0:0019"},
    {FailureSite::ChartFolderUnlisted, "3FF0:001C"},
    {FailureSite::ChartPathIsTheUserBase, "3FF0:0022"},
    {FailureSite::ChartLinkIsTheUserBase, "3FF0:0029"},
    {FailureSite::ChartOpenFailed, "3FF0:002E"},
    {FailureSite::ChartOpenedIsTheUserBase, "3FF0:0034"},
    {FailureSite::ChartLockFailed, "3FF0:003D"},
    {FailureSite::ChartWriteOutFailed, "CB34:005B"},
    {FailureSite::ChartCloseFailed, "CB34:006F"},
    {FailureSite::ChartWriteTooLong, "3648:0067"},
    {FailureSite::PlaceOffTheScreen, "B789:0098"},
    {FailureSite::MemoryExhaustedInPhases, "0455:005D"},
    {FailureSite::MemoryExhaustedInClosing, "0455:0074"},
    {FailureSite::IntegerMarkDoesNotFit, "3F45:0081"},
    {FailureSite::LongMarkDoesNotFit, "3F45:0087"},
    {FailureSite::OtherBaseTooLarge, "3F45:00AA"},
    {FailureSite::DecimalTextOfNoNumber, "3F45:00D5"},
    {FailureSite::DecimalTooLarge, "3F45:0168"},
    {FailureSite::FloorOutOfRange, "3F45:0175"},
    {FailureSite::RoundingOfNoNumber, "3F45:018C"},
    {FailureSite::RoundingOutOfRange, "3F45:0191"},
    {FailureSite::StoreOutOfRange, "3F45:01A2"},
};

TEST(RunErrorTest, EverySiteReportsItsOwnFixedAddress) {
  // Together with the checks below, equal counts mean that no site is left out. A site listed
  // twice would need two different addresses to pass the uniqueness check, and then one of its two
  // reports could not match.
  ASSERT_EQ(std::size(EverySite), FailureSiteCount) << "a site without its row here";
  test::TestRun run;
  std::set<std::string> seen;
  for (const SiteCase& c : EverySite) {
    SCOPED_TRACE(c.address);
    // The second member of the insert result is false when the address was already in the set.
    EXPECT_TRUE(seen.insert(c.address).second) << "two sites share an address";
    // The error number is the same for every site, so the address must follow from the site alone.
    // No line is entered in this run, hence the "No line number" wording expected below.
    const std::optional<RunError> raised =
        test::raisedIn(run.context, [&] { RunError::raise(ErrorNumber::Overflow, c.site); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->reportText(),
              std::string("\r\nOverflow in line No line number in module AGES    "
                          " at address ") +
                  c.address + "\r\n");
  }
}

// The standard-error line of a failure with the detail.
std::string errorLineOf(const FailureDetail& detail) {
  try {
    RunError::raise(ErrorNumber::TypeMismatch, FailureSite::IntegerMarkDoesNotFit, detail);
  } catch (const RunError& error) {
    return error.errorLine();
  }
  // Reached only if raise returned normally. The empty text then fails the checks of both tests
  // that call this, as they expect a line ending in a newline.
  return {};
}

TEST(RunErrorTest, ErrorLineWritesEveryTerminalControlAsItsHexCode) {
  struct Case {
    const char* name;
    char byte;
    const char* written;
  };
  // The rows sit on both sides of each boundary: 0x1F is escaped and the blank 0x20 is not, the
  // tilde 0x7E stays and DEL 0x7F is escaped, 0x9F is escaped and 0xA0 stays.
  const Case cases[] = {
      {"NUL", '\x00', "\\x00"},
      {"ESC", '\x1b', "\\x1b"},
      {"unit separator", '\x1f', "\\x1f"},
      {"DEL", '\x7f', "\\x7f"},
      {"the first C1 control", '\x80', "\\x80"},
      {"the 8-bit control sequence introducer", '\x9b', "\\x9b"},
      {"the last C1 control", '\x9f', "\\x9f"},
      {"a blank", ' ', " "},
      {"a tilde", '~', "~"},
      {"a no-break space", '\xa0', "\xa0"},
      {"a shaded block", '\xb2', "\xb2"},
      {"the last byte", '\xff', "\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The byte is appended as a char, so the NUL case keeps its zero byte, where a C string would
    // end early. For ESC the text is a quote, 0, byte 0x1B and a quote; in the written form four
    // characters, \x1b, replace that byte.
    const std::string text = std::string("\"0") + c.byte + "\"";
    const std::string written = std::string("\"0") + c.written + "\"";
    // The byte is tried in each part of the detail in turn. An empty second part leaves no
    // parentheses in the line.
    EXPECT_EQ(errorLineOf({"birth date " + text, {}}),
              "ages: Type mismatch: birth date " + written + "\n");
    EXPECT_EQ(errorLineOf({"users.dat", "reason " + text}),
              "ages: Type mismatch: users.dat (reason " + written + ")\n");
  }
}

TEST(RunErrorTest, NoControlByteReachesTheErrorLineButItsEnd) {
  // The counter is an int because an 8-bit one would wrap to 0 after 255 and the loop would never
  // end.
  for (int value = 0; value < 256; ++value) {
    const std::string text(3, static_cast<char>(value));
    const std::string line = errorLineOf({"record 3, birth date " + text, "why " + text});
    ASSERT_TRUE(line.ends_with('\n'));
    // Stops before the last byte, the newline that is the one control allowed. Writing at + 1 <
    // size() avoids the wrap that size() - 1 would give for an empty line.
    for (std::size_t at = 0; at + 1 < line.size(); ++at) {
      // Where char is signed, bytes from 0x80 up are negative. Without the cast 0xA0 would compare
      // as below 0x20 and be reported wrongly.
      const auto byte = static_cast<unsigned char>(line[at]);
      EXPECT_FALSE(byte < 0x20 || (byte >= 0x7F && byte <= 0x9F))
          << "byte " << value << " stands unescaped at " << at;
    }
  }
}

TEST(RunErrorTest, BreakIsTakenOnceAndReportsOnlyTheWord) {
  test::TestRun run;
  run.context.checkBreak();  // nothing pending: returns
  // The stored value is the signal number, which the error must carry on as breakSignal(); 0 means
  // that nothing is pending.
  run.breaks.store(15);
  try {
    run.context.checkBreak();
    FAIL() << "a pending break must end the run";
  } catch (const RunError& error) {
    EXPECT_TRUE(error.isBreak());
    EXPECT_EQ(error.breakSignal(), 15);
    EXPECT_EQ(error.reportText(), "*Break*");
  }
  // The pending signal is cleared as it is taken. If it stayed at 15, the call below would throw
  // out of the test.
  EXPECT_EQ(run.breaks.load(), 0);
  run.context.checkBreak();  // taken: returns again
}

}  // namespace
}  // namespace ages
