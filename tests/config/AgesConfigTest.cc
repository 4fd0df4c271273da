// The reading of ages.cfg from the real file in the working folder: its
// name in any case, what its absence, a folder, an unreadable file or an
// endless device in its place give, and the file closed after every reading.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/AgesConfig.h"
#include "harness/Board.h"
#include "harness/ChildProcess.h"
#include "harness/ConfigReading.h"
#include "harness/Raised.h"
#include "support/RunContext.h"
#include "support/RunError.h"

namespace ages {
namespace {

using test::ConfigLines;
using test::expectFailure;
using test::readingContext;
using test::TempDir;
using test::TextLimit;

// Runs each test in a fresh directory and goes back to where it was.
class ConfigFile : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  TempDir dir_;
  std::filesystem::path saved_;
};

TEST_F(ConfigFile, MissingIsFileNotFound) {
  const std::size_t before = test::openDescriptorCount();
  expectFailure([] { return readAgesConfig(test::hostSystem(), readingContext()); },
                ErrorNumber::FileNotFound, NumberedLine::None);
  EXPECT_EQ(test::openDescriptorCount(), before);
  EXPECT_TRUE(test::listDirectory(dir_.path()).empty()) << "nothing is created";
}

// A failure with the file names it as found, in the working folder, with
// the system's reason for a refused open.
TEST_F(ConfigFile, FailuresNameTheFileAsFoundAndTheReason) {
  const std::string folder = std::filesystem::current_path().string();
  ConfigLines lines;
  const std::string shortText = lines.text().substr(0, lines.text().rfind("7\r\n"));
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::string concern;
    std::string reason;
  } cases[] = {
      {"missing", [] {}, "ages.cfg in " + folder, "No such file or directory"},
      {"a directory", [] { ASSERT_EQ(::mkdir("ages.cfg", 0755), 0); }, "ages.cfg in " + folder,
       "Is a directory"},
      {"short, in capitals", [&] { test::writeFile(dir_ / "AGES.CFG", shortText); },
       "AGES.CFG in " + folder + " ends before line 14", ""},
      {"a link to an endless device", [] { ASSERT_EQ(::symlink("/dev/zero", "ages.cfg"), 0); },
       "ages.cfg in " + folder + ", line 1, is longer than 32767 bytes", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const std::optional<RunError> error = test::raisedIn(
        readingContext(), [] { return readAgesConfig(test::hostSystem(), readingContext()); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->detail().concern, c.concern);
    EXPECT_EQ(error->detail().reason, c.reason);
    std::filesystem::remove(dir_ / "ages.cfg");
    std::filesystem::remove(dir_ / "AGES.CFG");
  }
}

// A file whose first line is the letter B, then 32,767 NULs, then CR LF,
// with a normal rest, reads as the board B; the same NULs for ever from a
// device end with the over-long line.
TEST_F(ConfigFile, NulsOfAFileAreDroppedAndEndlessNulsEnd) {
  ConfigLines lines;
  lines.boardName = "B" + std::string(TextLimit, '\0');
  test::writeFile(dir_ / "ages.cfg", lines.text());
  const AgesConfig config = readAgesConfig(test::hostSystem(), readingContext());
  EXPECT_EQ(config.boardName, "B");
  EXPECT_EQ(formTitle(config.boardName), "B User Age Profile");
  EXPECT_EQ(config.chartPath, "AGES.ANS");
  EXPECT_EQ(config.colours.slot(11), "37");
  std::filesystem::remove(dir_ / "ages.cfg");

  ASSERT_EQ(::symlink("/dev/zero", "ages.cfg"), 0);
  expectFailure([] { return readAgesConfig(test::hostSystem(), readingContext()); },
                ErrorNumber::IllegalFunctionCall, NumberedLine::None);
}

TEST_F(ConfigFile, DirectoryIsPathFileAccessError) {
  ASSERT_EQ(::mkdir("ages.cfg", 0755), 0);
  expectFailure([] { return readAgesConfig(test::hostSystem(), readingContext()); },
                ErrorNumber::PathFileAccessError, NumberedLine::None);
}

TEST_F(ConfigFile, NameIsFoundInAnyCase) {
  for (const std::string_view name : {"AGES.CFG", "Ages.Cfg", "ages.cfg"}) {
    ConfigLines lines;
    lines.boardName = "Owl of " + std::string(name);
    test::writeFile(dir_ / name, lines.text());
    const std::size_t before = test::openDescriptorCount();
    const AgesConfig config = readAgesConfig(test::hostSystem(), readingContext());
    EXPECT_EQ(config.boardName, lines.boardName);
    EXPECT_EQ(config.colours.slot(7), "37");
    EXPECT_EQ(test::openDescriptorCount(), before) << "the file is closed";
    std::filesystem::remove(dir_ / name);
  }
}

TEST_F(ConfigFile, LinuxLineEndsAndALongTailRead) {
  ConfigLines lines;
  test::writeFile(dir_ / "ages.cfg", lines.text("\n") + std::string(1 << 20, '#'));
  const AgesConfig config = readAgesConfig(test::hostSystem(), readingContext());
  EXPECT_EQ(config.chartPath, "AGES.ANS");
  EXPECT_EQ(config.colours.slot(11), "37");
}

TEST_F(ConfigFile, FailuresWhileReadingCloseTheFile) {
  ConfigLines lines;
  std::string shortText = lines.text();
  shortText.erase(shortText.rfind("7\r\n"));
  ConfigLines longLine;
  longLine.colours.at(2) = std::string(100000, '3');
  struct Case {
    std::string text;
    ErrorNumber number;
  };
  for (const Case& c : {Case{shortText, ErrorNumber::InputPastEndOfFile},
                        Case{longLine.text(), ErrorNumber::IllegalFunctionCall}}) {
    test::writeFile(dir_ / "ages.cfg", c.text);
    const std::size_t before = test::openDescriptorCount();
    expectFailure([] { return readAgesConfig(test::hostSystem(), readingContext()); }, c.number,
                  NumberedLine::Setup);
    EXPECT_EQ(test::openDescriptorCount(), before);
  }
}

TEST_F(ConfigFile, UnreadableFileIsPathFileAccessError) {
  test::writeFile(dir_ / "ages.cfg", ConfigLines{}.text());
  ASSERT_EQ(::chmod("ages.cfg", 0), 0);
  // Root may read every file, so the reading is done by an unprivileged child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uid_t uid = test::unprivilegedUid();
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
      ::_exit(120);
    }
    ::_exit(
        test::raisedNumber([] { return readAgesConfig(test::hostSystem(), readingContext()); }));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ErrorNumber::PathFileAccessError));
}

}  // namespace
}  // namespace ages
