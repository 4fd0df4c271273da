#pragma once

// Whole runs of the real ages binary on a terminal: a tmux pane on a
// private tmux server, read back with capture-pane, and what the tests of
// such runs share (the shells with job control, the stalls that hold a run
// until a file exists, the state of the program's process).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "faults/FaultRuns.h"
#include "harness/Board.h"

namespace ages::test {

inline constexpr std::string_view Prompt = "Hit any key to return to system";

struct ToolResult {
  int status = -1;
  std::string output;
};

// Runs a program with its standard output captured, standard input from
// /dev/null, and a fixed environment, so nothing depends on the caller's
// terminal or TERM.
inline ToolResult runTool(const std::vector<std::string>& args) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/local/bin:/usr/bin:/bin";
    char term[] = "TERM=screen";
    char* env[] = {path, term, nullptr};
    ::execve(("/usr/bin/" + args[0]).c_str(), argv.data(), env);
    ::execve(("/usr/local/bin/" + args[0]).c_str(), argv.data(), env);
    ::execve(("/bin/" + args[0]).c_str(), argv.data(), env);
    ::_exit(127);
  }
  ::close(output[1]);
  ToolResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(output[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline bool tmuxInstalled() {
  return runTool({"tmux", "-V"}).status == 0;
}

inline bool waitFor(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Whether the output of `stty -a` holds the setting as a word of its own
// ("echo", "-echo", "icanon"...).
inline bool hasSetting(const std::string& settings, std::string_view setting) {
  std::string word;
  for (const char c : settings + " ") {
    if (c == ' ' || c == ';' || c == '\n') {
      if (word == setting) {
        return true;
      }
      word.clear();
    } else {
      word += c;
    }
  }
  return false;
}

// What the pane's script does around the program: shell lines before it,
// redirections written after its name, and shell lines after its status is
// recorded.
struct PaneScript {
  std::string before;
  std::string redirections;
  std::string after;
  std::string environment;  // assignments put before the program's name
};

// The cells of a pane.
struct PaneSize {
  int columns = 80;
  int rows = 25;
};

// A private tmux server whose one pane, 80 × 25 unless another size is
// given, runs ages on a board through a small shell script, started
// directly or typed into an interactive shell.
class TmuxPane {
 public:
  explicit TmuxPane(const TempDir& board, PaneScript script = {}, PaneSize size = {})
      : board_(board), socket_(board / "tmux.sock"), script_(std::move(script)), size_(size) {}
  ~TmuxPane() { tmux({"kill-server"}); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool start() {
    writeScript();
    return startPane("env TERM=screen bash ./run.sh");
  }

  // Starts an interactive shell with job control ("bash" or "dash") in the
  // pane, records the settings the shell gives its commands in the file
  // "tty.shell", and types the command that runs the script there as its
  // foreground job (or in the background, with asJob "&"). The shell's
  // prompt is "$ ". ownSettings are commands the shell runs first, for the
  // settings it keeps for itself ("stty tostop").
  bool startInShell(const std::string& shell, std::string_view asJob = "",
                    const std::string& ownSettings = "") {
    writeScript();
    const std::string interactive = shell == "bash" ? "bash --norc --noprofile -i" : shell + " -i";
    if (!startPane("env -u ENV -u BASH_ENV TERM=screen PS1='$ ' HISTFILE=/dev/null " +
                   interactive)) {
      return false;
    }
    if (!waitFor([this] { return row(1).starts_with("$ "); }, 30)) {
      ADD_FAILURE() << "no prompt from " << shell;
      return false;
    }
    typeLine(ownSettings + (ownSettings.empty() ? "" : "; ") +
             "stty -a > tty.part && mv tty.part tty.shell && clear");
    if (!waitFor(
            [this] {
              return fileExists(board_ / "tty.shell") && row(2).starts_with("$ ") == false &&
                     row(1).starts_with("$ ");
            },
            30)) {
      ADD_FAILURE() << "no settings from " << shell;
      return false;
    }
    typeLine(shell + " ./run.sh " + std::string(asJob));
    return true;
  }

  // Types the text and Enter, as the person at the terminal would.
  void typeLine(const std::string& text) {
    tmux({"send-keys", "-t", "ages", "-l", text});
    tmux({"send-keys", "-t", "ages", "Enter"});
  }

  void resize(int columns, int rows) {
    const ToolResult resized = tmux(
        {"resize-window", "-t", "ages", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    EXPECT_EQ(resized.status, 0) << resized.output;
  }

  // The number of lines the pane's history holds, scrolled off its top.
  int historyLines() {
    std::istringstream text(
        tmux({"display-message", "-p", "-t", "ages", "#{history_size}"}).output);
    int lines = -1;
    text >> lines;
    return lines;
  }

  // The rows of the pane, at least 25, each padded to at least 80
  // characters.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    std::istringstream lines(tmux({"capture-pane", "-p", "-N", "-t", "ages"}).output);
    for (std::string line; std::getline(lines, line);) {
      line.resize(80, ' ');
      out.push_back(line);
    }
    out.resize(25, std::string(80, ' '));
    return out;
  }
  std::string row(int number) { return rows()[static_cast<std::size_t>(number - 1)]; }

  // The visible cursor as row and column counted from 1.
  std::pair<int, int> cursor() {
    std::istringstream text(
        tmux({"display-message", "-p", "-t", "ages", "#{cursor_y} #{cursor_x}"}).output);
    int y = -1;
    int x = -1;
    text >> y >> x;
    return {y + 1, x + 1};
  }

  // The process id of the program running in the pane (in the session of
  // the pane's shell), 0 when there is none.
  int programPid() {
    std::istringstream shell(tmux({"display-message", "-p", "-t", "ages", "#{pane_pid}"}).output);
    std::string pid;
    shell >> pid;
    std::istringstream child(runTool({"pgrep", "-s", pid, "-x", "ages"}).output);
    int found = 0;
    child >> found;
    return found;
  }

  void sendKeys(std::string_view keys) { tmux({"send-keys", "-t", "ages", std::string(keys)}); }
  void sendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys", "-t", "ages"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
  }
  // Sends each group of send-keys arguments `gap` after the one before.
  // The tmux server keeps the time between them, in one command list:
  // a client started for each group could come much later on a busy
  // machine than the gap asked for.
  void sendKeyGroupsApart(const std::vector<std::vector<std::string>>& groups, double gapSeconds) {
    std::vector<std::string> args;
    for (const std::vector<std::string>& keys : groups) {
      if (!args.empty()) {
        args.insert(args.end(), {";", "run-shell", "-d", std::to_string(gapSeconds), ";"});
      }
      args.insert(args.end(), {"send-keys", "-t", "ages"});
      args.insert(args.end(), keys.begin(), keys.end());
    }
    tmux(args);
  }

  // The pane's terminal device, and its settings as `stty -a` shows them.
  std::string ttyPath() {
    if (ttyPath_.empty()) {
      std::istringstream text(tmux({"display-message", "-p", "-t", "ages", "#{pane_tty}"}).output);
      text >> ttyPath_;
    }
    return ttyPath_;
  }
  std::string ttySettings() { return runTool({"stty", "-a", "-F", ttyPath()}).output; }
  std::string ttySettingsBefore() const { return readFile(board_ / "tty.before"); }

  // The bytes typed and waiting to be read from the pane's terminal; with
  // line editing on, only whole lines count. -1 when it cannot be told.
  int pendingInput() {
    const int fd = ::open(ttyPath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      return -1;
    }
    int count = -1;
    if (::ioctl(fd, FIONREAD, &count) != 0) {
      count = -1;
    }
    ::close(fd);
    return count;
  }

  bool ended() const { return fileExists(board_ / "status"); }
  bool waitForEnd(int seconds) {
    return waitFor([this] { return ended(); }, seconds);
  }
  std::string status() const {
    std::string text = readFile(board_ / "status");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    return text;
  }

  // The first row (from 1) that contains the text, 0 when none does.
  int rowHolding(std::string_view text) {
    const std::vector<std::string> all = rows();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].find(text) != std::string::npos) {
        return static_cast<int>(i) + 1;
      }
    }
    return 0;
  }

 private:
  // The script the pane runs: it records the terminal's settings in
  // "tty.before" and the exit status in "status", and then keeps the pane
  // (its screen and its terminal) alive. It ignores the break key for
  // itself only (a trap, not an ignore, so ages still receives it).
  void writeScript() {
    writeFile(board_ / "run.sh",
              "trap : INT\n"
              "stty -a > tty.before\n" +
                  script_.before + "\n" + script_.environment + " '" AGES_BINARY "' " +
                  script_.redirections +
                  "\n"
                  "echo $? > status.part && mv status.part status\n" +
                  script_.after +
                  "\n"
                  "exec sleep 600\n");
  }

  bool startPane(const std::string& command) {
    const ToolResult started =
        tmux({"start-server", ";", "set-option", "-g", "default-terminal", "screen", ";",
              "new-session", "-d", "-s", "ages", "-x", std::to_string(size_.columns), "-y",
              std::to_string(size_.rows), "-c", board_.path(), command});
    EXPECT_EQ(started.status, 0) << started.output;
    return started.status == 0;
  }

  ToolResult tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-f", "/dev/null", "-S", socket_});
    return runTool(args);
  }

  const TempDir& board_;
  std::string socket_;
  PaneScript script_;
  PaneSize size_;
  std::string ttyPath_;
};

inline std::vector<std::string> years(std::size_t count, const std::string& year = "70") {
  return std::vector<std::string>(count, year);
}

// The injector loaded into the program, making calls wait: the counted call
// `at` (0: none) and every read of the user base at the byte offset of
// record `record` (0: none). With a release file named, each wait ends as
// soon as that file exists (the time given at most): the test holds the
// run there until it has done what must come before the run goes on.
inline std::string stallSettings(int milliseconds, long at, int record,
                                 const std::string& releaseFile = "") {
  std::string settings =
      "LD_PRELOAD='" + faults::preloadValue() +
      "' AGES_FAULT_LOG=/dev/null AGES_FAULT_STALL_MS=" + std::to_string(milliseconds);
  if (!releaseFile.empty()) {
    settings += " AGES_FAULT_STALL_UNTIL='" + releaseFile + "'";
  }
  if (at != 0) {
    settings += " AGES_FAULT_STALL_AT=" + std::to_string(at);
  }
  if (record != 0) {
    settings += " AGES_FAULT_STALL_OFFSET=" + std::to_string((record - 1) * 1567LL);
  }
  return settings;
}

// The file that ends the stalls of a run started with it.
inline std::string releaseFile(const TempDir& board) {
  return board / "released";
}

// Whether the run waits in a stall, and whether a break signal has reached
// it during one (the stall holds it until it ends): the break key, sent
// through the terminal, comes a moment after it is typed.
inline bool stalled(const TempDir& board) {
  return fileExists(releaseFile(board) + ".waiting");
}
inline bool signalledDuringStall(const TempDir& board) {
  return fileExists(releaseFile(board) + ".signal");
}

inline void releaseTheRun(const TempDir& board) {
  writeFile(releaseFile(board), "");
}
// A sparse user base of zero bytes about as long as a user base can be
// (its records lie within the first 4 GB): each record is a user born in
// year 0, and the progress text changes all the time for seconds.
inline constexpr long long LongWalkRecords = 2'700'000;

// A record of the long walk at which a guard stall holds the run, so that
// it is still going whatever the speed of the machine.
inline constexpr int GuardRecord = 2'000'000;

// A board whose walk is the long one.
inline void writeLongWalkBoard(const TempDir& board) {
  writeFile(board / "ages.cfg", ConfigLines{}.text());
  writeSparseFile(board / "users.dat", LongWalkRecords * 1567);
}

// The long walk with the guard stall, so that it is still going when the
// test looks at it.
inline PaneScript guardedLongWalk() {
  return {.before = "",
          .redirections = "",
          .after = "",
          .environment = stallSettings(15000, 0, GuardRecord)};
}

// The shells with job control that the stop and continue tests run under:
// bash, and dash where it is installed (it leaves the terminal's settings
// as a stopped job left them).
inline std::vector<std::string> jobControlShells() {
  std::vector<std::string> shells{"bash"};
  if (runTool({"dash", "-c", "exit 0"}).status == 0) {
    shells.emplace_back("dash");
  }
  return shells;
}

// A file's contents, empty when it cannot be read (a process that is gone).
inline std::string readFileIfAny(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The state letter of a process as /proc shows it ('T' when stopped), '?'
// when it is gone.
inline char processState(int pid) {
  std::istringstream stat(readFileIfAny("/proc/" + std::to_string(pid) + "/stat"));
  std::string text;
  std::getline(stat, text);
  const std::size_t name = text.rfind(')');
  return name == std::string::npos || name + 2 >= text.size() ? '?' : text[name + 2];
}

// The bytes the process has read so far, -1 when it cannot be told.
inline long long bytesRead(int pid) {
  std::istringstream io(readFileIfAny("/proc/" + std::to_string(pid) + "/io"));
  for (std::string key; io >> key;) {
    long long value = -1;
    io >> value;
    if (key == "rchar:") {
      return value;
    }
  }
  return -1;
}

// Whether a row holds a whole progress text from column 30 and nothing else.
inline bool isWholeProgressText(const std::string& row) {
  const std::string label = std::string(29, ' ') + "Processing User: ";
  if (!row.starts_with(label)) {
    return false;
  }
  const std::size_t digitsEnd = row.find_first_not_of("0123456789", label.size());
  return digitsEnd != label.size() && digitsEnd != std::string::npos && row[digitsEnd] == ' ' &&
         row.find_first_not_of(' ', digitsEnd) == std::string::npos;
}

// Whether the pane shows the walk's screen and nothing else: the banner on
// rows 6 and 7, a whole progress text on row 12, every other row blank.
inline bool showsTheWalk(const std::vector<std::string>& rows) {
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const std::string& row = rows[index];
    const int number = static_cast<int>(index) + 1;
    bool expected = row.find_first_not_of(' ') == std::string::npos;
    if (number == 6) {
      expected = row.starts_with(Banner1) &&
                 row.find_first_not_of(' ', Banner1.size()) == std::string::npos;
    } else if (number == 7) {
      expected = row.starts_with(Banner2) &&
                 row.find_first_not_of(' ', Banner2.size()) == std::string::npos;
    } else if (number == 12) {
      expected = isWholeProgressText(row);
    }
    if (!expected) {
      return false;
    }
  }
  return true;
}

inline std::string shown(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) {
    text += "|" + row + "|\n";
  }
  return text;
}

// Runs a shell command in the pane's shell that writes `stty -a` to the
// file, whole, and waits for the file.
inline bool recordSettings(TmuxPane& pane, const TempDir& board, const std::string& file) {
  pane.typeLine("stty -a > tty.part && mv tty.part " + file);
  return waitFor([&board, &file] { return fileExists(board / file); }, 30);
}
// Whether the run waits at the key prompt: the terminal has line editing
// and echo off.
inline bool atThePrompt(TmuxPane& pane) {
  const std::string settings = pane.ttySettings();
  return hasSetting(settings, "-icanon") && hasSetting(settings, "-echo");
}

// The key prompt: one key, once the prompt waits for it, and then the
// end of the process. The prompt turns line editing off in the same step
// as it discards the keys typed before it, so the one key typed after
// that is the key it reads; a second one could come after the run has
// put the terminal's settings back and stand on the shell's line.
inline bool pressKeyUntilEnd(TmuxPane& pane) {
  if (!waitFor([&pane] { return pane.ended() || atThePrompt(pane); }, 60)) {
    return false;
  }
  if (!pane.ended()) {
    pane.sendKeys("x");
  }
  return pane.waitForEnd(60);
}

// After the run the terminal has the settings it had before it, with line
// editing, echo and the signal keys on.
inline void expectSettingsRestored(TmuxPane& pane) {
  const std::string after = pane.ttySettings();
  EXPECT_EQ(after, pane.ttySettingsBefore());
  for (const std::string_view setting : {"icanon", "echo", "isig"}) {
    EXPECT_TRUE(hasSetting(after, setting)) << setting << " in " << after;
  }
}

}  // namespace ages::test
