// Whole runs over user bases of every kind: the failures of opening and
// walking the user base, the empty user base created on the way, and a break
// in the middle of the walk. They run in this process on the memory system;
// runs of the real binary meet the host's modes, unlistable folders and
// FIFOs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "harness/Board.h"
#include "harness/ChildProcess.h"
#include "harness/FaultySystem.h"
#include "harness/WorkingFolder.h"
#include "platform/posix/PosixSystem.h"
#include "run/RunSequence.h"

namespace ages::test {
namespace {

struct FailureCase {
  const char* name;
  std::string dataDir;                          // line 2 of ages.cfg
  std::function<void(MemorySystem&)> inMemory;  // the user base's state
  std::function<void(const TempDir&)> onHost;   // the same on the host, run as `runAs`
  uid_t runAs;
  int exitStatus;
  const char* message;
  int line;
  bool chartCreated;  // the failure comes after the chart file was opened
};

constexpr MemorySystem::Permissions ReadOnly{.read = true, .write = false, .search = true};
constexpr MemorySystem::Permissions WriteOnly{.read = false, .write = true, .search = true};
constexpr MemorySystem::Permissions NoAccess{.read = false, .write = false, .search = true};

// Record 2,740,886 is the last whose offset fits in 32 bits; this file holds
// it whole, so the walk goes on to record 2,740,887.
constexpr std::uint64_t BeyondRecordOffsets = 4'300'000'000;

const std::vector<FailureCase>& userBaseFailures() {
  static const std::vector<FailureCase> Cases = {
      {"user base in a missing directory", "missing", [](MemorySystem&) {}, nullptr, 0, 76,
       "Path not found", 10, false},
      {"user base that is a directory", ".",
       [](MemorySystem& system) { system.makeFolder("users.dat"); }, nullptr, 0, 75,
       "Path/File access error", 10, false},
      {"user base the user may not read", ".",
       [](MemorySystem& system) {
         system.writeFile("users.dat", userBase({"70"}));
         system.setPermissions("users.dat", NoAccess);
       },
       [](const TempDir& board) {
         writeFile(board / "users.dat", userBase({"70"}));
         ASSERT_EQ(::chmod((board / "users.dat").c_str(), 0600), 0);
       },
       unprivilegedUid(), 75, "Path/File access error", 10, false},
      {"a percent sign in a birth year", ".",
       [](MemorySystem& system) {
         system.writeFile("users.dat", userBase({"70", "%1"}));
       },
       nullptr, 0, 13, "Type mismatch", 50, true},
      {"user base the user may only write", ".",
       [](MemorySystem& system) {
         system.writeFile("users.dat", userBase({"70"}));
         system.setPermissions("users.dat", WriteOnly);
       },
       [](const TempDir& board) {
         writeFile(board / "users.dat", userBase({"70"}));
         ASSERT_EQ(::chmod((board / "users.dat").c_str(), 0222), 0);
       },
       unprivilegedUid(), 75, "Path/File access error", 50, true},
      {"user base that is a FIFO without a writer", ".",
       [](MemorySystem& system) { system.makeFifo("users.dat"); },
       [](const TempDir& board) { ASSERT_EQ(::mkfifo((board / "users.dat").c_str(), 0644), 0); }, 0,
       63, "Bad record number", 50, true},
      {"records beyond 32-bit offsets", ".",
       [](MemorySystem& system) { system.writeSparseFile("users.dat", BeyondRecordOffsets); },
       nullptr, 0, 63, "Bad record number", 50, true},
  };
  return Cases;
}

void expectFailure(const FailureCase& c, const RunResult& run) {
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, c.exitStatus);
  EXPECT_TRUE(endsWithReport(run.output, c.message, std::to_string(c.line))) << tailOf(run.output);
}

std::vector<std::string> namesAfterFailure(const FailureCase& c, std::vector<std::string> names) {
  if (c.chartCreated) {
    // The chart file was opened before the walk and is left empty.
    names.push_back("AGES.ANS");
    std::sort(names.begin(), names.end());
  }
  return names;
}

TEST(ScanRunTest, UserBaseFailuresEndTheRunWithTheirReport) {
  for (const FailureCase& c : userBaseFailures()) {
    SCOPED_TRACE(c.name);
    ConfigLines lines;
    lines.dataDir = c.dataDir;
    MemoryBoard board(lines);
    c.inMemory(board.system);
    const std::vector<std::string> namesBefore = board.system.namesIn(".");
    expectFailure(c, board.run());
    if (c.chartCreated) {
      EXPECT_EQ(board.chart(), "");
    }
    EXPECT_EQ(board.system.namesIn("."), namesAfterFailure(c, namesBefore));
    EXPECT_EQ(board.system.openDescriptors(), 0U);
  }
}

// The host's modes and FIFOs end the binary's run the same way.
TEST(ScanRunTest, BinaryMeetsTheHostsModesAndFifosAsTheUserBase) {
  for (const FailureCase& c : userBaseFailures()) {
    if (!c.onHost) {
      continue;
    }
    SCOPED_TRACE(c.name);
    if (c.runAs != 0) {
      // Only root can hand a file to another owner; as an ordinary user the
      // file below would be readable by the run.
      if (const std::string why = whyAgesCannotRunAs(c.runAs); !why.empty()) {
        std::cout << "left out, " << c.name << ": " << why << '\n';
        continue;
      }
    }
    TempDir board;
    ConfigLines lines;
    lines.dataDir = c.dataDir;
    writeFile(board / "ages.cfg", lines.text());
    c.onHost(board);
    const std::vector<std::string> namesBefore = listDirectory(board.path());

    RunOptions options;
    options.runAsUid = c.runAs;
    expectFailure(c, runAgesBinary(board.path(), options));
    if (c.chartCreated) {
      EXPECT_EQ(readFile(board / "AGES.ANS"), "");
    }
    EXPECT_EQ(listDirectory(board.path()), namesAfterFailure(c, namesBefore));
  }
}

// Every file below the board with its contents ("<dir>" for a folder, the
// link's target for a link), read as root whatever the modes.
std::map<std::string, std::string> snapshot(const TempDir& board) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(board.path())) {
    const std::string name = entry.path().string().substr(board.path().size());
    if (entry.is_symlink()) {
      files[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      files[name] = "<dir>";
    } else if (entry.is_regular_file()) {
      files[name] = readFile(entry.path().string());
    } else {
      files[name] = "<special>";
    }
  }
  return files;
}

// The names of a snapshot with the size of each, for a failure message.
std::string names(const std::map<std::string, std::string>& files) {
  std::string out;
  for (const auto& [name, contents] : files) {
    out += name + " (" + std::to_string(contents.size()) + ") ";
  }
  return out;
}

// A folder the user may enter and write but not list cannot tell whether a
// name missing as spelled exists in another spelling: the open is refused,
// nothing is created, and the user base and the old chart stay as they are.
struct UnlistedCase {
  const char* name;
  std::string dataDir;
  std::string chartPath;
  std::vector<std::string> folders;  // made in order; the first is made unlistable
  std::string userBaseAt;            // where the user base stands
  std::string chartAt;               // where the old chart stands
};
const UnlistedCase UnlistedCases[] = {
    {"the user base's own folder",
     "locked",
     "AGES.ANS",
     {"locked"},
     "locked/USERS.DAT",
     "AGES.ANS"},
    {"a folder higher up the user base's path",
     "locked\\data",
     "AGES.ANS",
     {"locked", "locked/Data"},
     "locked/Data/users.dat",
     "AGES.ANS"},
    {"the chart's own folder", ".", "locked\\ages.ans", {"locked"}, "users.dat", "locked/AGES.ANS"},
    {"a folder higher up the chart's path",
     ".",
     "C:locked\\bulletins\\ages.ans",
     {"locked", "locked/BULLETINS"},
     "users.dat",
     "locked/BULLETINS/ages.ans"},
};

TEST(ScanRunTest, FoldersThatCannotBeListedRefuseANameMissingAsWritten) {
  for (const UnlistedCase& c : UnlistedCases) {
    SCOPED_TRACE(c.name);
    ConfigLines lines;
    lines.dataDir = c.dataDir;
    lines.chartPath = c.chartPath;
    MemoryBoard board(lines);
    for (const std::string& folder : c.folders) {
      board.system.makeFolder(folder);
    }
    board.system.writeFile(c.userBaseAt, userBase({"70", "81"}));
    board.system.writeFile(c.chartAt, "\x1b[2Jthe chart of yesterday\r\n");
    board.system.setPermissions(c.folders.front(), {.read = false, .write = true, .search = true});
    const auto before = board.system.snapshot();
    const RunResult run = board.run();
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 75);
    EXPECT_TRUE(endsWithReport(run.output, "Path/File access error", "10")) << run.output;
    EXPECT_TRUE(board.system.snapshot() == before);
  }
}

// Names found by listing their folders (the data folder, the user base and
// the chart each spelled in another letter case): every folder listed is
// closed again at once, so that during the walk only the user base and the
// chart are open, and after the run nothing is.
TEST(ScanRunTest, EveryFolderListedToFindANameIsClosedAgain) {
  TempDir board;
  ConfigLines lines;
  lines.dataDir = "data\\bbs";
  lines.chartPath = "ages.ans";
  writeFile(board / "ages.cfg", lines.text());
  std::filesystem::create_directories(board / "Data/BBS");
  writeFile(board / "Data/BBS/USERS.DAT", userBase({"70", "81", "92"}));
  writeFile(board / "AGES.ANS", "the chart of yesterday");
  const WorkingFolder inBoard(board.path());
  platform::PosixSystem host;
  const std::size_t before = openDescriptorCount();
  std::size_t duringTheWalk = 0;
  FaultRule atTheFirstRead{CallKind::ReadAt, 1, "USERS.DAT", FaultAction::Change};
  atTheFirstRead.change = [&duringTheWalk] { duringTheWalk = openDescriptorCount(); };
  FaultySystem system(host, {atTheFirstRead});
  const RunEnd end = ages::runAges(system);
  EXPECT_EQ(end.status, 0) << tailOf(system.standardOutput());
  EXPECT_GE(system.callCount(CallKind::Listing), 3);
  EXPECT_EQ(system.rulesFired(), std::vector<bool>{true});
  EXPECT_EQ(duringTheWalk, before + 2);
  EXPECT_EQ(openDescriptorCount(), before);
}

// The host's folders without read permission end the binary's run the same
// way.
TEST(ScanRunTest, BinaryMeetsHostFoldersThatCannotBeListed) {
  if (const std::string why = whyAgesCannotRunAs(unprivilegedUid()); !why.empty()) {
    GTEST_SKIP() << why;
  }
  for (const UnlistedCase& c : UnlistedCases) {
    SCOPED_TRACE(c.name);
    TempDir board;
    ConfigLines lines;
    lines.dataDir = c.dataDir;
    lines.chartPath = c.chartPath;
    writeFile(board / "ages.cfg", lines.text());
    for (const std::string& folder : c.folders) {
      ASSERT_EQ(::mkdir((board / folder).c_str(), 0777), 0);
    }
    writeFile(board / c.userBaseAt, userBase({"70", "81"}));
    writeFile(board / c.chartAt, "\x1b[2Jthe chart of yesterday\r\n");
    // Search and write permission, no read permission: no listing.
    ASSERT_EQ(::chmod((board / c.folders.front()).c_str(), 0333), 0);
    const std::map<std::string, std::string> before = snapshot(board);

    RunOptions options;
    options.runAsUid = unprivilegedUid();
    const RunResult run = runAgesBinary(board.path(), options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 75);
    EXPECT_TRUE(std::regex_search(run.output,
                                  std::regex(reportPattern("Path/File access error", "10") + "$")))
        << run.output;
    const std::map<std::string, std::string> after = snapshot(board);
    EXPECT_TRUE(after == before) << names(before) << " before, " << names(after) << " after";
  }
}

// A FIFO has no record positions: the first read, of record 2, fails and no
// user is counted, however much another process feeds into it.
TEST(ScanRunTest, UserBaseFedThroughAFifoIsABadRecordNumber) {
  TempDir board;
  writeFile(board / "ages.cfg", ConfigLines{}.text());
  const std::string fifo = board / "users.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string oldChart = "\x1b[2Jthe chart of yesterday\r\n";
  writeFile(board / "AGES.ANS", oldChart);

  const pid_t feeder = ::fork();
  ASSERT_GE(feeder, 0);
  if (feeder == 0) {
    (void)::signal(SIGPIPE, SIG_IGN);
    // Waits for the run to open the FIFO, then feeds it until the run has
    // closed its end.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      ::_exit(1);
    }
    const std::string users = userBase({"70", "71", "72", "73"});
    for (int round = 0; round < 1000; ++round) {
      if (::write(fd, users.data(), users.size()) < 0) {
        ::_exit(0);
      }
    }
    ::_exit(0);
  }
  const RunResult run = runAgesBinary(board.path());
  // The feeder may not have reached its open before the run had closed the
  // FIFO again (a busy machine), and would then wait for a reader for ever:
  // its work is done either way.
  (void)::kill(feeder, SIGKILL);
  int status = 0;
  (void)::waitpid(feeder, &status, 0);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 63);
  EXPECT_TRUE(
      std::regex_search(run.output, std::regex(reportPattern("Bad record number", "50") + "$")))
      << run.output;
  // Nothing of the new chart was formed: the old one stays.
  EXPECT_EQ(readFile(board / "AGES.ANS"), oldChart);
}

TEST(ScanRunTest, MissingUserBaseIsCreatedEmptyAndTheRunCompletes) {
  MemoryBoard board;
  const RunResult run = board.run();
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(board.system.fileContents("users.dat"), "");
  EXPECT_TRUE(board.system.exists("AGES.ANS"));
  // One record read, none shown: no progress text and no report.
  EXPECT_EQ(run.output.find("Processing User:"), std::string::npos);
  EXPECT_EQ(run.output.find(" in line "), std::string::npos);
}

TEST(ScanRunTest, BreakDuringTheWalkEndsAfterTheProgressTextAndKeepsTheOldChart) {
  MemoryBoard board;
  // Zero bytes are birth year 0, a valid age, so only the break ends this
  // walk of about 1.9 million records early.
  constexpr std::uint64_t WalkSize = 3'000'000'000;
  board.system.writeSparseFile("users.dat", WalkSize);
  const std::string oldChart = "\x1b[2Jthe chart of yesterday\r\n";
  board.system.writeFile("AGES.ANS", oldChart);
  board.system.requestBreakWhenOutputHolds("Processing User: 10 ", SIGINT);
  const RunResult run = board.run();

  EXPECT_EQ(run.signal, SIGINT);
  // Every tenth record was shown from 10 on, and the break stands right
  // after the last of them.
  const std::string tail = "*Break*";
  ASSERT_GE(run.output.size(), tail.size());
  EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
  // A line end may stand before any item that would pass column 80.
  const std::regex item("Processing User:(?:\r\n)? ([0-9]+) ");
  long long expected = 10;
  std::size_t lastEnd = 0;
  for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), item);
       it != std::sregex_iterator(); ++it) {
    ASSERT_EQ(std::stoll((*it)[1].str()), expected);
    expected += 10;
    lastEnd = static_cast<std::size_t>(it->position() + it->length());
  }
  EXPECT_GT(expected, 10);
  EXPECT_EQ(lastEnd, run.output.size() - tail.size()) << run.output.substr(lastEnd);
  // The walk was stopped well before its end.
  EXPECT_LT(expected, WalkSize / 1567);

  EXPECT_EQ(board.chart(), oldChart);
  EXPECT_EQ(board.system.fileSize("users.dat"), WalkSize);
}

}  // namespace
}  // namespace ages::test
