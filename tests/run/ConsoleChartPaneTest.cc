// The real ages binary writing its chart to CON in a tmux pane of 80 × 25
// cells, read back with capture-pane: under a UTF-8 locale the bars stand
// in the pane as shade blocks, and under either locale what is written
// after the run has the terminal's default colours.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "harness/Board.h"
#include "harness/ProgramOutput.h"

namespace ages::test {
namespace {

constexpr std::string_view DarkShade = "▓";
constexpr std::string_view AfterTheRun = "after the run";

// The characters of a row of the pane, one per cell: a glyph's UTF-8 bytes
// stay together.
std::vector<std::string> cellsOf(const std::string& row) {
  std::vector<std::string> cells;
  for (const char byte : row) {
    if ((static_cast<unsigned char>(byte) & 0xC0U) == 0x80U && !cells.empty()) {
      cells.back() += byte;
    } else {
      cells.emplace_back(1, byte);
    }
  }
  return cells;
}

// A private tmux server with one pane of 80 × 25 that runs the script
// "run.sh" in the board's folder; the server goes with the object.
class Pane {
 public:
  explicit Pane(const TempDir& board) : board_(board), socket_(board / "tmux.sock") {}
  ~Pane() { (void)tmux({"kill-server"}); }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  bool start() {
    const ProgramOutput started = tmux({"new-session", "-d", "-s", "ages", "-x", "80", "-y", "25",
                                        "-c", board_.path(), "env TERM=screen sh ./run.sh"});
    EXPECT_EQ(started.exitStatus, 0) << started.text;
    return started.exitStatus == 0;
  }

  // The rows of the pane (as many as it shows), or only row `number`
  // (counted from 1) with the escape sequences of its attributes.
  std::vector<std::string> rows() {
    return linesOf(tmux({"capture-pane", "-p", "-t", "ages"}).text);
  }
  std::string rowWithAttributes(int number) {
    const std::string line = std::to_string(number - 1);
    const std::vector<std::string> lines =
        linesOf(tmux({"capture-pane", "-p", "-e", "-S", line, "-E", line, "-t", "ages"}).text);
    return lines.empty() ? std::string() : lines.front();
  }

  // Waits until the row (from 1) begins with the text.
  bool waitForRow(int number, std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<std::string> all = rows();
      if (all.size() >= static_cast<std::size_t>(number) &&
          all[static_cast<std::size_t>(number - 1)].starts_with(text)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  static std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         from = end + 1, end = text.find('\n', from)) {
      lines.push_back(text.substr(from, end - from));
    }
    return lines;
  }

  ProgramOutput tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-f", "/dev/null", "-S", socket_});
    return outputOfProgram(board_.path(), args);
  }

  const TempDir& board_;
  std::string socket_;
};

TEST(ConsoleChartPane, ShowsTheBarsAsBlocksAndLeavesTheDefaultColours) {
  if (outputOfProgram("/", {"tmux", "-V"}).exitStatus != 0) {
    GTEST_SKIP() << "tmux is not installed";
  }
  const struct {
    const char* name;
    const char* locale;
    bool blocks;  // the pane shows the shade blocks
  } cases[] = {
      {"a UTF-8 terminal", "C.UTF-8", true},
      // The block bytes are no UTF-8: the pane shows no block for them.
      {"a terminal of another character set", "C", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir board;
    ConfigLines config;
    config.chartPath = "CON";
    writeFile(board / "ages.cfg", config.text());
    // 57 users aged 25 and 12 aged 30: three users a row, so 19 blocks in
    // column 25 (rows 2 to 20) and 4 in column 30 (rows 17 to 20).
    std::vector<std::string> years(57, yearTextForAge(25));
    years.insert(years.end(), 12, yearTextForAge(30));
    writeFile(board / "users.dat", userBase(years));
    // The chart ends with its cursor on row 23 and a line end: the text
    // after the run stands on row 24, and the pane does not scroll.
    writeFile(board / "run.sh", std::string("env LC_ALL=") + c.locale +
                                    " '" AGES_BINARY
                                    "'\n"
                                    "echo $? > status\n"
                                    "printf '" +
                                    std::string(AfterTheRun) +
                                    "'\n"
                                    "exec sleep 600\n");
    Pane pane(board);
    ASSERT_TRUE(pane.start());
    ASSERT_TRUE(pane.waitForRow(24, AfterTheRun));
    EXPECT_EQ(readFile(board / "status"), "0\n");
    const std::vector<std::string> rows = pane.rows();
    ASSERT_GE(rows.size(), 24U);
    EXPECT_EQ(rows[0].substr(0, rows[0].find_last_not_of(' ') + 1),
              std::string(26, ' ') + "Night Owl User Age Profile");
    std::size_t blocks = 0;
    for (std::size_t row = 1; row <= rows.size(); ++row) {
      const std::vector<std::string> cells = cellsOf(rows[row - 1]);
      for (std::size_t column = 1; column <= cells.size(); ++column) {
        if (cells[column - 1] != DarkShade) {
          continue;
        }
        ++blocks;
        const bool inBar =
            (column == 25 && row >= 2 && row <= 20) || (column == 30 && row >= 17 && row <= 20);
        EXPECT_TRUE(inBar) << "a block at row " << row << ", column " << column;
      }
    }
    EXPECT_EQ(blocks, c.blocks ? 19U + 4U : 0U);
    // The text written after the run carries no attribute of the chart's.
    EXPECT_EQ(pane.rowWithAttributes(24), AfterTheRun);
  }
}

}  // namespace
}  // namespace ages::test
