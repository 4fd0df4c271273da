#include "config/AgesConfig.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "support/FileErrors.h"
#include "support/NumText.h"
#include "support/PathText.h"
#include "support/RunError.h"
#include "support/TextLimit.h"

namespace ages {

namespace {

constexpr std::string_view ConfigName = "ages.cfg";
constexpr std::string_view TitleTail = " User Age Profile";
constexpr std::string_view UserBaseName = "users.dat";
constexpr std::string_view UserBasePathConcern =
    "the user base path formed from line 2 of ages.cfg";
constexpr std::size_t ChunkSize = 4096;
constexpr int ColourLines = 11;

constexpr char Nul = 0;
constexpr char LineFeed = 10;
constexpr char CarriageReturn = 13;
constexpr char EndOfFileMark = 26;

// Reads ages.cfg as text lines through one small buffer, so the file's size
// never matters. A line ends at a carriage return, with a line feed right
// after it taken along, or at a line feed alone (as Linux editors save it):
// CR LF is one line end, LF CR two. NUL bytes never reach a line, even
// between a CR and its LF; from an endless source they count toward its
// length, so endless NULs end. A byte 26 ends the file for good. The line feed after a carriage
// return is taken at the next line, so nothing is read after line 14's carriage return.
class LineReader {
 public:
  LineReader(RunContext& context, const ConfigByteSource& source, std::string_view sourceName,
             ConfigSourceEnd end)
      : context_(context),
        source_(source),
        sourceName_(sourceName),
        countsDroppedBytes_(end == ConfigSourceEnd::Endless) {}

  // The next line without its line end. Raises "Input past end of file"
  // when nothing is left, "Illegal function call" when the line would grow
  // beyond the text limit.
  std::string readLine() {
    context_.checkBreak();
    ++lineNumber_;
    length_ = 0;
    char byte = 0;
    if (!nextByte(byte)) {
      RunError::raise(ErrorNumber::InputPastEndOfFile, FailureSite::ConfigEndsEarly, endDetail());
    }
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (byte == LineFeed && !nextByte(byte)) {
        RunError::raise(ErrorNumber::InputPastEndOfFile, FailureSite::ConfigEndsEarly, endDetail());
      }
    }
    std::string line;
    while (true) {
      if (byte == CarriageReturn) {
        skipLineFeed_ = true;
        return line;
      }
      if (byte == LineFeed) {
        return line;
      }
      if (++length_ > TextLimit) {
        RunError::raise(ErrorNumber::IllegalFunctionCall, FailureSite::ConfigLineTooLong,
                        lengthDetail());
      }
      line.push_back(byte);
      if (!nextByte(byte)) {
        return line;  // the end of the file ends the last line
      }
    }
  }

 private:
  // The next byte that counts, skipping NULs; false at the end of the file.
  // From an endless source, once the NULs of the line pass the text limit a
  // NUL is handed on, and the line's length ends it.
  bool nextByte(char& byte) {
    while (!atEnd_) {
      if (next_ == filled_) {
        // A file of nothing but NULs has no line end to wait for; a break
        // request still ends the run between two reads.
        context_.checkBreak();
        filled_ = source_(std::span<char>(buffer_));
        next_ = 0;
        if (filled_ == 0) {
          atEnd_ = true;
          break;
        }
      }
      byte = buffer_[next_++];
      if (byte == EndOfFileMark) {
        atEnd_ = true;
        break;
      }
      if (byte != Nul || (countsDroppedBytes_ && ++length_ > TextLimit)) {
        return true;
      }
    }
    return false;
  }

  FailureDetail endDetail() const {
    return {std::string(sourceName_) + " ends before line " + std::to_string(lineNumber_), {}};
  }
  FailureDetail lengthDetail() const {
    return {std::string(sourceName_) + ", line " + std::to_string(lineNumber_) +
                ", is longer than " + std::to_string(TextLimit) + " bytes",
            {}};
  }

  RunContext& context_;
  const ConfigByteSource& source_;
  std::string_view sourceName_;    // for the report of a failure
  int lineNumber_ = 0;             // the line being read, from 1
  const bool countsDroppedBytes_;  // the NULs dropped from a line count toward its length
  std::size_t length_ = 0;         // bytes of the line being read, counted NULs among them
  std::array<char, ChunkSize> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool atEnd_ = false;
  bool skipLineFeed_ = false;
};

// Joins two texts, raising "Illegal function call" beyond the text limit;
// the concern names the text that would be formed.
std::string joinTexts(std::string_view front, std::string_view back, std::string_view concern) {
  if (front.size() + back.size() > TextLimit) {
    RunError::raise(ErrorNumber::IllegalFunctionCall, FailureSite::JoinedTextTooLong,
                    {std::string(concern), {}});
  }
  return std::string(front).append(back);
}

// ages.cfg by the name it was found under (its letter case may differ) and
// the working folder, for the report of a failure.
std::string configConcern(const ResolvedPath& found);

}  // namespace

AgesConfig readAgesConfig(platform::System& system, RunContext& context) {
  context.enterLine(NumberedLine::None);
  const ResolvedPath found = resolvePathText(system, ConfigName);
  if (found.problem == PathProblem::Unlisted) {
    RunError::raise(errorForFault(FileStep::OpenConfig, found.listingFault),
                    FailureSite::ConfigFolderUnlisted, unlistedDetail(found));
  }
  if (found.problem != PathProblem::None) {  // the fixed name cannot be bad
    RunError::raise(ErrorNumber::FileNotFound, FailureSite::ConfigPathUnusable,
                    {configConcern(found), {}});
  }
  const std::string concern = configConcern(found);
  platform::OpenResult opened = system.openForReading(found.hostPath);
  if (opened.fault != platform::IoFault::None) {
    RunError::raise(errorForFault(FileStep::OpenConfig, opened.fault),
                    FailureSite::ConfigOpenFailed,
                    fileDetail(concern, opened.fault, opened.errorCode));
  }
  const ConfigByteSource source = [&system, &opened, &concern](std::span<char> buffer) {
    const platform::TransferResult result = system.readNext(opened.file, buffer);
    if (result.fault != platform::IoFault::None) {
      RunError::raise(errorForFault(FileStep::ReadConfig, result.fault),
                      FailureSite::ConfigReadFailed,
                      fileDetail(concern, result.fault, result.errorCode));
    }
    return result.count;
  };
  // A failure leaves with the file still open: the handle closes it then.
  // A plain file ends by itself; anything else may stream NULs for ever.
  AgesConfig config = readAgesConfigFrom(
      context, source, concern,
      opened.isRegularFile ? ConfigSourceEnd::FileEnd : ConfigSourceEnd::Endless);
  // The file was only read, so nothing can be lost at its close: what the
  // close answers does not change the run.
  static_cast<void>(opened.file.close());
  return config;
}

namespace {

std::string configConcern(const ResolvedPath& found) {
  const std::string_view path = found.fullPath;
  const std::size_t slash = path.rfind('/');
  if (found.problem != PathProblem::None || slash == std::string_view::npos) {
    return std::string(ConfigName) + " in the working folder";
  }
  std::string concern(path.substr(slash + 1));
  concern += " in ";
  concern += slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
  return concern;
}

// Keeps only what stands before the first ";".
void cutComment(std::string& text) {
  const auto semicolon = text.find(';');
  if (semicolon != std::string::npos) {
    text.erase(semicolon);
  }
}

// Removes blanks (byte 32 only) from the end; tabs and leading blanks stay.
void trimTrailingBlanks(std::string& text) {
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
}

}  // namespace

AgesConfig readAgesConfigFrom(RunContext& context, const ConfigByteSource& source,
                              std::string_view sourceName, ConfigSourceEnd end) {
  context.enterLine(NumberedLine::None);
  LineReader reader(context, source, sourceName, end);
  AgesConfig config;
  std::array<std::string*, 3> settings{&config.boardName, &config.dataDir, &config.chartPath};
  for (std::string* setting : settings) {
    *setting = reader.readLine();
    cutComment(*setting);
  }
  context.enterLine(NumberedLine::Setup);
  for (std::string* setting : settings) {
    trimTrailingBlanks(*setting);
  }
  for (int slot = 1; slot <= ColourLines; ++slot) {
    const std::string line = reader.readLine();
    std::string entry = "3";
    if (!line.empty()) {
      entry.push_back(line.front());
    }
    config.colours.entries.at(static_cast<std::size_t>(slot - 1)) = std::move(entry);
  }
  return config;
}

std::string formTitle(std::string_view boardName) {
  return joinTexts(boardName, TitleTail, "the title formed from line 1 of ages.cfg");
}

std::string titleColumnText(std::string_view title) {
  const Wide length = static_cast<Wide>(title.size());
  const float column = NumText::storeSingle(40 - NumText::floor(length / 2));
  return NumText::bareText(column);
}

std::string formUserBasePath(std::string_view dataDir) {
  if (dataDir.empty() || dataDir.back() != '\\') {
    return joinTexts(joinTexts(dataDir, "\\", UserBasePathConcern), UserBaseName,
                     UserBasePathConcern);
  }
  return joinTexts(dataDir, UserBaseName, UserBasePathConcern);
}

}  // namespace ages
