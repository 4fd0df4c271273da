// Whole runs that end at a failure site: the report's address is the one
// the site table gives that site, whichever way the run came there. Runs of
// the real binary, and, for what the host's clock or disk cannot bring
// about, of the run in this process. With AGES_REFERENCE_BINARY naming an
// earlier build, each board is run by both, and standard output, the chart
// and the exit status must agree byte for byte, but for the addresses a
// board names as changed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/Board.h"
#include "harness/ChildProcess.h"
#include "support/FailureSites.h"

namespace ages::test {
namespace {

// XXXX:XXXX, in capital hexadecimal digits.
std::string addressText(FailureAddress address) {
  static constexpr std::string_view Digits = "0123456789ABCDEF";
  std::string text;
  for (const unsigned part : {address.segment, address.offset}) {
    if (!text.empty()) {
      text += ':';
    }
    for (unsigned shift = 16; shift > 0; shift -= 4) {
      text += Digits[(part >> (shift - 4)) & 0xFU];
    }
  }
  return text;
}

// The report, the last bytes of standard output, ends with the address.
void expectReportAt(const std::string& output, FailureSite site) {
  const std::string ending = " at address " + addressText(addressOf(site)) + "\r\n";
  EXPECT_TRUE(output.ends_with(ending)) << tailOf(output) << "\nexpected the end " << ending;
}

// ages.cfg with its first 13 lines, each ended as given; the last as
// `lastEnd` says.
std::string thirteenLines(const std::string& lineEnd, const std::string& lastEnd) {
  std::string text = ConfigLines{}.text(lineEnd);
  // Line 14 is the last: cut it and its end, then end line 13 as asked.
  text.resize(text.rfind(lineEnd, text.size() - lineEnd.size() - 1));
  return text + lastEnd;
}

struct SiteRun {
  const char* name;
  std::function<void(const TempDir&)> prepare;  // lays out the board
  FailureSite site;
  // The address an earlier build reported instead, when it differs.
  const char* addressBefore = nullptr;
};

// What a run of a binary on a board gave.
struct Outcome {
  int exitStatus = -1;
  std::string output;
  std::optional<std::string> chart;  // AGES.ANS afterwards, when it exists
};

Outcome runBinary(const std::string& binary, const TempDir& dir) {
  ChildStart child;
  child.command = {binary};
  const std::string outputPath = dir.path() + ".out";
  child.outputFd = createOutputFile(outputPath);
  const pid_t pid = startChild(dir.path(), child);
  ::close(child.outputFd);
  Outcome outcome;
  outcome.exitStatus = waitWithTimeout(pid, 60).exitStatus();
  outcome.output = readFile(outputPath);
  ::unlink(outputPath.c_str());
  if (fileExists(dir / "AGES.ANS")) {
    outcome.chart = readFile(dir / "AGES.ANS");
  }
  return outcome;
}

// A board of ages.cfg with the lines and a user base of a few users.
std::function<void(const TempDir&)> boardOf(const ConfigLines& lines,
                                            const std::vector<std::string>& years = {"70", "85"}) {
  return [lines, years](const TempDir& dir) {
    writeFile(dir / "ages.cfg", lines.text());
    writeFile(dir / "users.dat", userBase(years));
  };
}

std::function<void(const TempDir&)> configText(const std::string& text) {
  return [text](const TempDir& dir) { writeFile(dir / "ages.cfg", text); };
}

const std::vector<SiteRun>& siteRuns() {
  static const std::vector<SiteRun> Runs = {
      {"no ages.cfg", [](const TempDir&) {}, FailureSite::ConfigOpenFailed},
      {"13 lines, the last ending in CR LF", configText(thirteenLines("\r\n", "\r\n")),
       FailureSite::ConfigEndsEarly},
      {"13 lines, the last ending in CR", configText(thirteenLines("\r\n", "\r")),
       FailureSite::ConfigEndsEarly, "6F93:0036"},
      {"13 lines, the last ending in LF", configText(thirteenLines("\n", "\n")),
       FailureSite::ConfigEndsEarly, "6F93:0036"},
      {"13 lines, the last without an end", configText(thirteenLines("\r\n", "")),
       FailureSite::ConfigEndsEarly, "6F93:0036"},
      {"an empty ages.cfg", configText(""), FailureSite::ConfigEndsEarly, "6F93:0036"},
      {"ages.cfg a folder",
       [](const TempDir& dir) { std::filesystem::create_directory(dir / "ages.cfg"); },
       FailureSite::ConfigOpenFailed},
      {"a line of 40000 bytes", configText(std::string(40000, 'N') + "\r\n"),
       FailureSite::ConfigLineTooLong},
      {"a board name that makes the title too long",
       boardOf({.boardName = std::string(32760, 'N')}), FailureSite::JoinedTextTooLong},
      {"a wildcard in the user base's folder", boardOf({.dataDir = "DA?A"}),
       FailureSite::UserBaseBadName},
      {"the user base on a drive that does not exist", boardOf({.dataDir = "D:\\BBS"}),
       FailureSite::UserBaseNoSuchDrive},
      {"the user base's folder missing", boardOf({.dataDir = "DATA\\OLD"}),
       FailureSite::UserBaseOpenFailed},
      {"no chart path", boardOf({.chartPath = "; none"}), FailureSite::ChartPathEmpty},
      {"a wildcard in the chart path", boardOf({.chartPath = "AGES*.ANS"}),
       FailureSite::ChartBadName},
      {"the chart on a drive that does not exist", boardOf({.chartPath = "E:\\AGES.ANS"}),
       FailureSite::ChartNoSuchDrive},
      {"the chart path spelling the user base", boardOf({.chartPath = "USERS.DAT"}),
       FailureSite::ChartPathIsTheUserBase},
      {"the chart path a link to the user base",
       [](const TempDir& dir) {
         boardOf({.chartPath = "LINK.ANS"})(dir);
         std::filesystem::create_symlink("users.dat", dir / "LINK.ANS");
       },
       FailureSite::ChartLinkIsTheUserBase},
      {"the chart's folder missing", boardOf({.chartPath = "BULLETIN\\AGES.ANS"}),
       FailureSite::ChartOpenFailed},
      {"the chart on a full device", boardOf({.chartPath = "C:\\dev\\full"}),
       FailureSite::ChartWriteOutFailed},
      {"a birth year that is no number", boardOf({}, {"70", "%1"}),
       FailureSite::IntegerMarkDoesNotFit},
  };
  return Runs;
}

TEST(ReportAddress, EachBoardEndsAtItsSitesAddress) {
  for (const SiteRun& run : siteRuns()) {
    SCOPED_TRACE(run.name);
    const TempDir dir;
    run.prepare(dir);
    expectReportAt(runAgesBinary(dir.path()).output, run.site);
  }
}

TEST(ReportAddress, WholeRunsAreThoseOfTheReference) {
  const char* reference = std::getenv("AGES_REFERENCE_BINARY");
  if (reference == nullptr || *reference == '\0') {
    GTEST_SKIP() << "AGES_REFERENCE_BINARY names no build to compare with";
  }
  for (const SiteRun& run : siteRuns()) {
    SCOPED_TRACE(run.name);
    Outcome outcomes[2];
    const std::string binaries[2] = {AGES_BINARY, reference};
    for (int i = 0; i < 2; ++i) {
      const TempDir dir;
      run.prepare(dir);
      outcomes[i] = runBinary(binaries[i], dir);
    }
    EXPECT_EQ(outcomes[0].exitStatus, outcomes[1].exitStatus);
    EXPECT_EQ(outcomes[0].chart, outcomes[1].chart);
    std::string before = outcomes[1].output;
    if (run.addressBefore != nullptr) {
      // The report's address is its last 11 bytes, line end included.
      const std::string changed = std::string(run.addressBefore) + "\r\n";
      ASSERT_TRUE(before.ends_with(changed)) << tailOf(before);
      before.replace(before.size() - changed.size(), changed.size() - 2,
                     addressText(addressOf(run.site)));
    }
    EXPECT_EQ(outcomes[0].output, before);
  }
  std::cout << "compared " << siteRuns().size() << " boards with " << reference << "\n";
}

TEST(ReportAddress, RunsInTheProcessEndAtTheirSitesAddress) {
  {
    SCOPED_TRACE("an age past 100 on the day of the run");
    MemoryBoard board(ConfigLines{}, userBase({"70", "-9"}));
    board.system.setToday({6, 1, 1995});
    expectReportAt(board.run().output, FailureSite::AgeOutsideTheTable);
  }
  {
    SCOPED_TRACE("a record beyond 32-bit offsets");
    MemoryBoard board;
    board.system.writeSparseFile("users.dat", 4'300'000'000);
    expectReportAt(board.run().output, FailureSite::RecordBeyondOffsets);
  }
}

}  // namespace
}  // namespace ages::test
