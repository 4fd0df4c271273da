#include "config/AgesConfig.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Paths.h"
#include "support/FileErrors.h"
#include "support/NumText.h"
#include "support/RunError.h"
#include "support/TextLimit.h"

namespace ages {

namespace {

constexpr std::string_view ConfigName = "ages.cfg";
constexpr std::string_view TitleTail = " User Age Profile";
constexpr std::string_view UserBaseName = "users.dat";
constexpr std::size_t ChunkSize = 4096;
constexpr int ColourLines = 11;

constexpr char Nul = 0;
constexpr char LineFeed = 10;
constexpr char CarriageReturn = 13;
constexpr char EndOfFileMark = 26;

// Reads ages.cfg as text lines through one small buffer, so the file's size
// never matters. A line ends at a carriage return, with a line feed right
// after it taken along, or at a line feed alone (files saved on Linux end
// their lines that way). So CR LF is one line end, while LF CR is two: the LF
// ends a line and the CR then ends the empty line after it. NUL bytes are
// not there as far as the lines are concerned, also between a CR and its LF.
// A byte 26 ends the file for good.
//
// The line feed after a carriage return is taken at the start of the next
// line rather than looked for at once: once the carriage return of line 14
// has arrived, the file is not asked for another byte.
class LineReader {
 public:
  LineReader(RunContext& context, const ConfigByteSource& source)
      : context_(context), source_(source) {}

  // The next line without its line end. Raises "Input past end of file"
  // when nothing is left, "Illegal function call" when the line would grow
  // beyond the text limit.
  std::string readLine() {
    context_.checkBreak();
    char byte = 0;
    if (!nextByte(byte)) {
      RunError::raise(ErrorNumber::InputPastEndOfFile);
    }
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (byte == LineFeed && !nextByte(byte)) {
        RunError::raise(ErrorNumber::InputPastEndOfFile);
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
      if (line.size() == TextLimit) {
        RunError::raise(ErrorNumber::IllegalFunctionCall);
      }
      line.push_back(byte);
      if (!nextByte(byte)) {
        return line;  // the end of the file ends the last line
      }
    }
  }

 private:
  // The next byte that counts, skipping NULs; false at the end of the file.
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
      if (byte != Nul) {
        return true;
      }
    }
    return false;
  }

  RunContext& context_;
  const ConfigByteSource& source_;
  std::array<char, ChunkSize> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool atEnd_ = false;
  bool skipLineFeed_ = false;
};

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

// Joins two texts, raising "Illegal function call" beyond the text limit.
std::string joinTexts(std::string_view front, std::string_view back) {
  if (front.size() + back.size() > TextLimit) {
    RunError::raise(ErrorNumber::IllegalFunctionCall);
  }
  std::string joined;
  joined.reserve(front.size() + back.size());
  joined.append(front);
  joined.append(back);
  return joined;
}

}  // namespace

AgesConfig readAgesConfig(platform::System& system, RunContext& context) {
  context.enterLine(NumberedLine::None);
  const platform::ResolvedPath resolved = platform::resolvePathText(system, ConfigName);
  if (resolved.problem == platform::PathProblem::Unlisted) {
    RunError::raise(errorForFault(FileStep::OpenConfig, resolved.listingFault));
  }
  if (resolved.problem != platform::PathProblem::None) {
    RunError::raise(ErrorNumber::FileNotFound);  // the fixed name cannot be bad
  }
  // A failure leaves with the file still open: the handle closes it then.
  platform::OpenResult opened = system.openForReading(resolved.hostPath);
  if (opened.fault != platform::IoFault::None) {
    RunError::raise(errorForFault(FileStep::OpenConfig, opened.fault));
  }
  const platform::FileHandle& file = opened.file;
  const ConfigByteSource source = [&system, &file](std::span<char> buffer) {
    const platform::TransferResult result = system.readNext(file, buffer);
    if (result.fault != platform::IoFault::None) {
      RunError::raise(errorForFault(FileStep::ReadConfig, result.fault));
    }
    return result.count;
  };
  AgesConfig config = readAgesConfigFrom(context, source);
  // The file was only read, so nothing can be lost at its close: what the
  // close answers does not change the run.
  static_cast<void>(opened.file.close());
  return config;
}

AgesConfig readAgesConfigFrom(RunContext& context, const ConfigByteSource& source) {
  context.enterLine(NumberedLine::None);
  LineReader reader(context, source);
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
  return joinTexts(boardName, TitleTail);
}

std::string titleColumnText(std::string_view title) {
  const Wide length = static_cast<Wide>(title.size());
  const float column = NumText::storeSingle(40 - NumText::floor(length / 2));
  return NumText::bareText(column);
}

std::string formUserBasePath(std::string_view dataDir) {
  if (dataDir.empty() || dataDir.back() != '\\') {
    return joinTexts(joinTexts(dataDir, "\\"), UserBaseName);
  }
  return joinTexts(dataDir, UserBaseName);
}

}  // namespace ages
