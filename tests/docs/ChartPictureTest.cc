// The chart as the manual shows it: charts of real runs rendered with
// ansilove, and the picture docs/chart.png itself. ansilove draws every
// character cell 8 pixels wide (9 with -b 9) and 16 pixels high, and crops
// the picture below the lowest row that received a character, so a chart's
// picture is 80 cells wide and exactly as tall as the rows it paints.
//
// The program exits 77 (CTest's skipped test) when every test it ran was
// skipped, which is what happens without ansilove; where AGES_REQUIRE_TOOLS
// is set (continuous integration), a missing ansilove fails the tests instead.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "harness/Board.h"
#include "harness/ChildProcess.h"

namespace ages::test {
namespace {

constexpr int ScreenColumns = 80;
constexpr int CellHeight = 16;

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::uint32_t bigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (const char byte : bytes) {
    value = (value << 8) | static_cast<unsigned char>(byte);
  }
  return value;
}

// The size from the PNG header: the signature, then the IHDR chunk whose
// first two fields are the width and the height.
PngSize pngSize(const std::string& png) {
  static constexpr std::string_view Signature = "\x89PNG\r\n\x1a\n";
  if (png.size() < 24 || std::string_view(png).substr(0, 8) != Signature ||
      std::string_view(png).substr(12, 4) != "IHDR") {
    ADD_FAILURE() << "not a PNG file (" << png.size() << " bytes)";
    return {};
  }
  return {bigEndian32(std::string_view(png).substr(16, 4)),
          bigEndian32(std::string_view(png).substr(20, 4))};
}

// The lowest screen row on which the chart stream puts a character, found by
// following its cursor: ESC [ row ; column H places it, CR goes to column 1,
// LF one row down, and every other byte from 32 up is a character that
// moves the cursor one column on (to the next row after column 80).
int lowestPaintedRow(std::string_view chart) {
  int row = 1;
  int column = 1;
  int lowest = 0;
  for (std::size_t i = 0; i < chart.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(chart[i]);
    if (byte == 0x1b && i + 1 < chart.size() && chart[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < chart.size() &&
             (chart[end] == ';' || (chart[end] >= '0' && chart[end] <= '9'))) {
        ++end;
      }
      if (end == chart.size()) {
        break;
      }
      if (chart[end] == 'H') {
        const std::string_view parameters = chart.substr(i + 2, end - i - 2);
        const std::size_t semicolon = parameters.find(';');
        const std::string rowText(parameters.substr(0, semicolon));
        const std::string columnText(semicolon == std::string_view::npos
                                         ? std::string_view()
                                         : parameters.substr(semicolon + 1));
        row = rowText.empty() ? 1 : std::atoi(rowText.c_str());
        column = columnText.empty() ? 1 : std::atoi(columnText.c_str());
      }
      i = end;
    } else if (byte == '\r') {
      column = 1;
    } else if (byte == '\n') {
      ++row;
    } else if (byte >= 32) {
      if (column > ScreenColumns) {
        ++row;
        column = 1;
      }
      lowest = std::max(lowest, row);
      ++column;
    }
  }
  return lowest;
}

bool ansiloveInstalled() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string directory(rest.substr(0, colon));
    if (::access(((directory.empty() ? "." : directory) + "/ansilove").c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) {
      return false;
    }
    rest.remove_prefix(colon + 1);
  }
}

// A machine that is meant to have every tool cannot pass by skipping.
bool toolsRequired() {
  const char* value = std::getenv("AGES_REQUIRE_TOOLS");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// Runs ansilove quietly and returns its exit status (-1 when it could not
// be started or did not exit).
int runAnsilove(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{"ansilove", "-q"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_t child = -1;
  if (::posix_spawnp(&child, "ansilove", nullptr, nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

struct AgeGroup {
  int age;
  int users;
};

std::vector<std::string> yearTexts(const std::vector<AgeGroup>& groups) {
  std::vector<std::string> years;
  for (const AgeGroup& group : groups) {
    years.insert(years.end(), static_cast<std::size_t>(group.users), yearTextForAge(group.age));
  }
  return years;
}

class ChartRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ansiloveInstalled()) {
      if (toolsRequired()) {
        FAIL() << "ansilove is not installed (Debian package ansilove) and AGES_REQUIRE_TOOLS "
                  "is set";
      }
      GTEST_SKIP() << "ansilove is not installed (Debian package ansilove)";
    }
  }
};

TEST_F(ChartRender, PictureIsEightyCellsWideAndAsTallAsThePaintedRows) {
  struct Case {
    const char* name;
    std::vector<AgeGroup> users;
  };
  const Case cases[] = {
      {"no user at all", {}},
      {"a few users", {{25, 5}, {30, 2}, {67, 1}}},
      // 39 users at one age give a scale of 2 and a block on row 1.
      {"a column up to the title's row", {{19, 39}, {40, 3}}},
      // More than 100 users a row put the first blocks on the ruler's row.
      {"blocks on the ruler's row", {{1, 2100}, {80, 300}}},
      {"users the chart does not draw", {{0, 4}, {90, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir board;
    writeFile(board / "ages.cfg", ConfigLines{}.text());
    writeFile(board / "users.dat", userBase(yearTexts(c.users)));
    const RunResult run = runAgesBinary(board.path());
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::string chart = readFile(board / "AGES.ANS");
    const int rows = lowestPaintedRow(chart);
    ASSERT_GT(rows, 0);

    for (const int cellWidth : {8, 9}) {
      SCOPED_TRACE(cellWidth);
      const std::string picture = board / ("chart" + std::to_string(cellWidth) + ".png");
      ASSERT_EQ(runAnsilove({"-b", std::to_string(cellWidth), "-o", picture, board / "AGES.ANS"}),
                0);
      const PngSize size = pngSize(readFile(picture));
      EXPECT_EQ(size.width, static_cast<std::uint32_t>(ScreenColumns * cellWidth));
      EXPECT_EQ(size.height, static_cast<std::uint32_t>(rows * CellHeight));
    }
  }
}

TEST(ReadmePicture, IsARenderedChartOfWholeRows) {
  const PngSize size = pngSize(readFile(std::string(AGES_SOURCE_DIR) + "/docs/chart.png"));
  EXPECT_EQ(size.width, static_cast<std::uint32_t>(ScreenColumns * 8));
  EXPECT_EQ(size.height % CellHeight, 0U);
  // Every chart paints its decade digits on row 22 and nothing below row 25.
  EXPECT_GE(size.height, 22U * CellHeight);
  EXPECT_LE(size.height, 25U * CellHeight);
}

}  // namespace
}  // namespace ages::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  if (result == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0) {
    return 77;
  }
  return result;
}
