// The short regression corpus of the whole-run fuzz target: each file runs
// through the same whole job and the same checks, in this process.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "faults/WholeRun.h"
#include "harness/Board.h"

namespace ages::wholerun {
namespace {

std::vector<std::string> corpusFiles() {
  std::vector<std::string> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(AGES_WHOLE_RUN_CORPUS, ignored)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(WholeRunCorpusTest, EveryCorpusInputEndsInAnAllowedWayAndLosesNothing) {
  const std::vector<std::string> files = corpusFiles();
  ASSERT_FALSE(files.empty()) << AGES_WHOLE_RUN_CORPUS;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string bytes = test::readFile(file);
    const Input input =
        splitInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(runAndCheck(input), "");
  }
}

// The checks themselves: a configuration that names the user base as the
// chart must end with "File already open" and leave the user base alone;
// one that is too short, with "Input past end of file".
TEST(WholeRunCorpusTest, KnownEndingsPassTheChecks) {
  struct Case {
    std::string config;
    int status;
  };
  const std::string colours = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n2\r\n3\r\n6\r\n7\r\n";
  const Case cases[] = {
      {"Board\r\n.\r\nAGES.ANS\r\n" + colours, 0},
      {"Board\r\n.\r\nusers.dat\r\n" + colours, 55},
      {"Board\r\n.\r\nAGES.ANS\r\n1\r\n", 62},
      {"Board\r\nNOPE\r\nAGES.ANS\r\n" + colours, 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    Input input{c.config, std::string(std::size_t{1567} * 3, '\0')};
    EXPECT_EQ(runAndCheck(input), "");
    test::MemorySystem system;
    prepare(system, input);
    EXPECT_EQ(runWholeJob(system).end.status, c.status);
  }
}

TEST(WholeRunCorpusTest, OnlyTheWholeReportOfTheExitStatusCounts) {
  const std::string report =
      "\r\nType mismatch in line 50 of module AGES     at address 48D7:0039\r\n";
  struct Case {
    std::string output;
    int status;
    bool matches;
  };
  const Case cases[] = {
      {"Processing User: 10 " + report, 13, true},
      {report, 9, false},
      {report + "x", 13, false},
      {"\r\nType mismatch in line 51 of module AGES     at address 48D7:0039\r\n", 13, false},
      {"\r\nFile not found in line No line number in module AGES     at address 0001:0002\r\n", 53,
       true},
      {"\r\nFile not found in line No line number in module AGES     at address 0001:002\r\n", 53,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(endsWithReportOf(c.output, c.status), c.matches) << c.output;
  }
}

}  // namespace
}  // namespace ages::wholerun
