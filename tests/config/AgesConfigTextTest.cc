// The reading of ages.cfg from its bytes, in any pieces a source hands
// them: the cleaning of the setting lines, the colour lines, the line ends,
// the end of the file, the limits of a line, and the values formed from the
// settings (the title, its column and the user base path).

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/AgesConfig.h"
#include "harness/CaseNames.h"
#include "harness/ConfigReading.h"
#include "harness/MemoryBoard.h"
#include "harness/Raised.h"
#include "support/RunContext.h"
#include "support/RunError.h"

namespace ages {
namespace {

using namespace std::string_view_literals;
using test::ConfigLines;
using test::expectFailure;
using test::Failure;
using test::failureOf;
using test::readingContext;
using test::readingRun;
using test::TextLimit;

// Delivers a text in pieces whose sizes repeat the given pattern (never more
// than asked for), and remembers how it was used.
class ChunkedSource {
 public:
  // The pattern must not be empty, since deliver() takes the call count modulo its size, and a
  // size of 0 in it would look like the end of the text.
  ChunkedSource(std::string bytes, std::vector<std::size_t> pattern)
      : bytes_(std::move(bytes)), pattern_(std::move(pattern)) {}

  // Copies the next piece and moves the offset past it. Once the text is used up the count is 0,
  // which tells the reader that the source has ended, and further calls go on giving 0.
  std::size_t deliver(std::span<char> buffer) {
    ++calls_;
    // The call that first returns 0 is not counted here, because ended_ is set at the bottom of
    // that same call. A count above 0 therefore means the reader asked again after being told of
    // the end.
    if (ended_) {
      ++callsAfterEnd_;
    }
    const std::size_t rest = bytes_.size() - offset_;
    // calls_ has already been raised, so the first piece takes the second size of the pattern.
    // With {4096, 13} the first call gives at most 13 bytes, the second at most 4096, the third 13
    // again.
    const std::size_t piece = pattern_[calls_ % pattern_.size()];
    const std::size_t count = std::min({rest, piece, buffer.size()});
    std::copy_n(bytes_.data() + offset_, count, buffer.data());
    offset_ += count;
    ended_ = ended_ || count == 0;
    return count;
  }

  // The returned function holds a pointer to this object, so the object must stay alive and in
  // place until the reading is over.
  ConfigByteSource source() {
    return [this](std::span<char> buffer) { return deliver(buffer); };
  }

  // Bytes handed out so far, which lets a test put a bound on how far a reader went before it
  // stopped.
  std::size_t delivered() const { return offset_; }
  int callsAfterEnd() const { return callsAfterEnd_; }

 private:
  std::string bytes_;
  std::vector<std::size_t> pattern_;
  std::size_t offset_ = 0;
  // Includes the call in progress, because deliver() raises it first.
  std::size_t calls_ = 0;
  int callsAfterEnd_ = 0;
  bool ended_ = false;
};

// Piece patterns: single bytes, odd sizes that put every byte at some piece
// end, and the whole buffer at once.
const std::vector<std::vector<std::size_t>> Patterns{
    {1}, {2}, {3}, {5}, {7}, {1, 2, 3, 5, 8, 13}, {4, 1}, {4096}};

// The default pattern hands out up to 4096 bytes a call. A test that also needs the source's
// counters makes its own ChunkedSource, since this one is gone on return.
AgesConfig readText(const std::string& bytes, std::vector<std::size_t> pattern = {4096}) {
  ChunkedSource chunks(bytes, std::move(pattern));
  return readAgesConfigFrom(readingContext(), chunks.source());
}

// Eleven ordinary colour lines, each ended by CR LF.
std::string colourLines() {
  std::string text;
  // Slot 1 comes from the first digit and slot 11 from the last, so a correct reading gives "31"
  // and "37" there; a line too many or too few before them would shift both.
  for (const char digit : std::string_view("12345672367")) {
    text += digit;
    text += "\r\n";
  }
  return text;
}

// ---------------------------------------------------------------------------
// Cleaning of the setting lines

struct SettingCase {
  std::string_view line;
  // The text expected after cleaning, the same for all three setting lines.
  std::string_view setting;
};

// Test parameters print as readable texts, with control bytes escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Plain char may be signed. Without the cast a byte such as 0xB0 could be negative, pass for a
    // control byte by its sign and give an index outside Hex.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127) {
      static constexpr char Hex[] = "0123456789ABCDEF";
      out += "\\x";
      // The high four bits give the first digit and the low four the second: 0xB0 gives 11 and 0,
      // so "B0".
      out += Hex[byte >> 4];
      out += Hex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// GoogleTest finds this overload through the parameter's type and uses it instead of dumping the
// raw bytes of the struct.
void PrintTo(const SettingCase& c, std::ostream* os) {
  *os << quoted(c.line);
}

class SettingCleaning : public testing::TestWithParam<SettingCase> {};

// Puts the same raw line in turn into the board name, the data directory and the chart path, so a
// cleaning step applied to some of them but not to the others shows up.
TEST_P(SettingCleaning, EverySettingLineIsCleanedAlike) {
  const SettingCase& c = GetParam();
  const std::string line(c.line);
  for (int which = 0; which < 3; ++which) {
    ConfigLines lines;
    // The pointers go into the lines object of this turn, so the array has to be rebuilt with it;
    // the order matches the result array below.
    std::string* target[] = {&lines.boardName, &lines.dataDir, &lines.chartPath};
    *target[which] = line;
    const AgesConfig config = readText(lines.text());
    const std::string* result[] = {&config.boardName, &config.dataDir, &config.chartPath};
    EXPECT_EQ(*result[which], c.setting) << "setting line " << which + 1;
  }
}

// The line is cut at its first semicolon, then blanks are taken off the right end. "x ; y "
// becomes "x " and then "x". Tabs are not blanks here: "Owl \t  " loses its last two spaces and
// stops at the tab. Leading blanks, quotes, commas and high bytes stay.
INSTANTIATE_TEST_SUITE_P(
    Lines, SettingCleaning,
    testing::Values(SettingCase{"Night Owl", "Night Owl"},
                    SettingCase{"C:\\BBS\\DATA   ;where the users live", "C:\\BBS\\DATA"},
                    SettingCase{";only a comment", ""}, SettingCase{";", ""}, SettingCase{"", ""},
                    SettingCase{"    ", ""}, SettingCase{"   Owl", "   Owl"},
                    SettingCase{"Owl\t", "Owl\t"}, SettingCase{"Owl \t  ", "Owl \t"},
                    SettingCase{"a;b;c", "a"}, SettingCase{"x ; y ", "x"},
                    SettingCase{"Owl   ", "Owl"}, SettingCase{"\"Owl\", 1, 2", "\"Owl\", 1, 2"},
                    SettingCase{"\xB0\xFF\x7F", "\xB0\xFF\x7F"}),
    test::PrintedCaseName());

// The blanks before the semicolon must go as well as the comment, or they would end up in the path
// between the directory and its backslash.
TEST(SettingCleaningExamples, DirectoryWithCommentGivesPlainUserBasePath) {
  ConfigLines lines;
  lines.dataDir = "C:\\BBS\\DATA   ; the data directory";
  const AgesConfig config = readText(lines.text());
  EXPECT_EQ(config.dataDir, "C:\\BBS\\DATA");
  EXPECT_EQ(formUserBasePath(config.dataDir), "C:\\BBS\\DATA\\users.dat");
}

// The name is cleaned to nothing, so the title is the 17-byte tail alone, leading blank included.
// Half of 17 is 8 in whole numbers, and 40 - 8 gives column 32.
TEST(SettingCleaningExamples, CommentOnlyBoardNameGivesBareTitle) {
  ConfigLines lines;
  lines.boardName = "; no name yet";
  const AgesConfig config = readText(lines.text());
  const std::string title = formTitle(config.boardName);
  EXPECT_EQ(title, " User Age Profile");
  EXPECT_EQ(title.size(), 17U);
  EXPECT_EQ(titleColumnText(title), "32");
}

// Cleaning trims blanks on the right alone, and the tab at the end shields whatever stands before
// it.
TEST(SettingCleaningExamples, LeadingBlanksAndTrailingTabStayInTitle) {
  ConfigLines lines;
  lines.boardName = "  Owl\t";
  const AgesConfig config = readText(lines.text());
  EXPECT_EQ(formTitle(config.boardName), "  Owl\t User Age Profile");
}

// ---------------------------------------------------------------------------
// Colour lines

struct ColourCase {
  std::string_view line;
  // The character 3 followed by the first byte of the line; an empty line leaves the 3 by itself.
  std::string_view entry;
};
void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << quoted(c.line);
}

class ColourLine : public testing::TestWithParam<ColourCase> {};

// Tries the line in all eleven slots and checks the ten others too, so an entry written to the
// wrong place, or a line that shifts its neighbours, is caught.
TEST_P(ColourLine, EntryIsThreeAndTheFirstByte) {
  const ColourCase& c = GetParam();
  for (std::size_t slot = 0; slot < 11; ++slot) {
    ConfigLines lines;
    lines.colours.at(slot) = std::string(c.line);
    const AgesConfig config = readText(lines.text());
    // slot() counts from 1, while the arrays of lines and entries count from 0, hence the added 1.
    EXPECT_EQ(config.colours.slot(static_cast<int>(slot) + 1), c.entry) << "slot " << slot + 1;
    for (std::size_t other = 0; other < 11; ++other) {
      if (other != slot) {
        // substr(0, 1) gives an empty text for an empty line instead of failing, which matches the
        // entry "3" of such a line.
        EXPECT_EQ(config.colours.entries.at(other), "3" + lines.colours.at(other).substr(0, 1));
      }
    }
  }
}

// Colour lines are not cleaned as setting lines are: " 4" keeps its blank and gives "3 ", and ";"
// gives "3;" instead of an empty entry. "4; red" gives "34" simply because nothing after the first
// byte is used.
INSTANTIATE_TEST_SUITE_P(Lines, ColourLine,
                         testing::Values(ColourCase{"1", "31"}, ColourCase{"14", "31"},
                                         ColourCase{"", "3"}, ColourCase{"4; red", "34"},
                                         ColourCase{" 4", "3 "}, ColourCase{";", "3;"},
                                         ColourCase{"\t", "3\t"}, ColourCase{"x", "3x"},
                                         ColourCase{"\xFE", "3\xFE"}),
                         test::PrintedCaseName());

// ---------------------------------------------------------------------------
// Derived values

struct ColumnCase {
  // Length in bytes of the whole title, tail included, not of the board name.
  std::size_t titleLength;
  std::string_view column;
};
void PrintTo(const ColumnCase& c, std::ostream* os) {
  *os << "title of " << c.titleLength;
}

class TitleColumn : public testing::TestWithParam<ColumnCase> {};

TEST_P(TitleColumn, WorkedValues) {
  const ColumnCase& c = GetParam();
  EXPECT_EQ(titleColumnText(std::string(c.titleLength, 'x')), c.column);
}

// The column is the distance between 40 and half the title, the half rounded down. 26 gives 40 -
// 13 = 27; 80 and 81 both give 0. From 82 on the half is larger than 40, and the difference is
// shown without its sign: 40 - 41 gives "1".
INSTANTIATE_TEST_SUITE_P(Lengths, TitleColumn,
                         testing::Values(ColumnCase{17, "32"}, ColumnCase{26, "27"},
                                         ColumnCase{80, "0"}, ColumnCase{81, "0"},
                                         ColumnCase{82, "1"}, ColumnCase{83, "1"},
                                         ColumnCase{84, "2"}),
                         test::PrintedCaseName());

// Goes through formTitle(), so the 17 bytes of the tail are part of the sum: a name of 63 makes a
// title of 80 and column 0, a name of 65 makes 82 and column 1. "Night Owl" has 9 bytes, so 26 and
// column 27.
TEST(TitleColumnFromBoardName, NightOwlAndLongNames) {
  struct Case {
    std::size_t boardLength;
    std::string_view column;
  };
  for (const Case c : {Case{63, "0"}, Case{65, "1"}, Case{67, "2"}}) {
    const std::string title = formTitle(std::string(c.boardLength, 'B'));
    EXPECT_EQ(title.size(), c.boardLength + 17);
    EXPECT_EQ(titleColumnText(title), c.column) << "board name of " << c.boardLength;
  }
  EXPECT_EQ(titleColumnText(formTitle("Night Owl")), "27");
}

TEST(TitleColumnFromBoardName, DigitsOfTheDistanceFromForty) {
  // Starts at 17, the length of the title of an empty name. Beyond 200 the step is 97, an odd
  // number, so even and odd lengths alternate and the rounding of the half stays covered.
  for (std::size_t length = 17; length <= TextLimit; length += (length < 200 ? 1 : 97)) {
    // The length is made signed before the subtraction; unsigned, 40 minus a larger half would
    // wrap to a huge number.
    const long distance = std::labs(40L - static_cast<long>(length / 2));
    EXPECT_EQ(titleColumnText(std::string(length, 'x')), std::to_string(distance))
        << "title of " << length;
  }
}

TEST(FormTitle, AppendsTheFixedTail) {
  EXPECT_EQ(formTitle("Night Owl"), "Night Owl User Age Profile");
  EXPECT_EQ(formTitle(""), " User Age Profile");
}

TEST(FormTitle, ResultBeyondTheTextLimitIsIllegal) {
  // 17 is the length of the tail, so with a limit of 32767 the longest name that still fits has
  // 32750 bytes.
  const std::size_t longest = TextLimit - 17;
  EXPECT_EQ(formTitle(std::string(longest, 'a')).size(), TextLimit);
  // Forming a title is given no run context and enters no line itself, so the failure is expected
  // at the line the shared context holds at that moment.
  expectFailure([&] { return formTitle(std::string(longest + 1, 'a')); },
                ErrorNumber::IllegalFunctionCall, readingContext().line());
}

struct PathCase {
  std::string_view dataDir;
  std::string_view userBasePath;
};
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << quoted(c.dataDir);
}

class UserBasePath : public testing::TestWithParam<PathCase> {};

// A backslash is put before the file name unless the directory already ends in one.
TEST_P(UserBasePath, OneBackslashBeforeTheName) {
  EXPECT_EQ(formUserBasePath(GetParam().dataDir), GetParam().userBasePath);
}

// No other character counts as a separator: "C:/BBS/" still gets a backslash, and so does "C:". A
// directory ending in two backslashes keeps both and gets no third. An empty directory and a
// single backslash give the same path.
INSTANTIATE_TEST_SUITE_P(Dirs, UserBasePath,
                         testing::Values(PathCase{"C:\\BBS\\DATA", "C:\\BBS\\DATA\\users.dat"},
                                         PathCase{"C:\\BBS\\DATA\\", "C:\\BBS\\DATA\\users.dat"},
                                         PathCase{"", "\\users.dat"}, PathCase{"\\", "\\users.dat"},
                                         PathCase{"C:/BBS/", "C:/BBS/\\users.dat"},
                                         PathCase{"C:", "C:\\users.dat"},
                                         PathCase{"DATA\\\\", "DATA\\\\users.dat"},
                                         PathCase{".", ".\\users.dat"}),
                         test::PrintedCaseName());

// With users.dat at 9 bytes and the limit at 32767, a directory of 32757 plus a backslash plus the
// name just fits. So does one of 32758 that ends in its own backslash. One of 32758 without it
// needs another byte and comes to 32768.
TEST(UserBasePathLimit, ResultBeyondTheTextLimitIsIllegal) {
  const std::size_t name = std::string_view("users.dat").size();
  EXPECT_EQ(formUserBasePath(std::string(TextLimit - name - 1, 'd')).size(), TextLimit);
  EXPECT_EQ(formUserBasePath(std::string(TextLimit - name - 1, 'd') + "\\").size(), TextLimit);
  expectFailure([&] { return formUserBasePath(std::string(TextLimit - name, 'd')); },
                ErrorNumber::IllegalFunctionCall, readingContext().line());
}

// The four lines are all cleaned to an empty directory, and the path then starts with the added
// backslash.
TEST(UserBasePathFromFile, BlankOrCommentDirectoryIsTheRoot) {
  for (const std::string_view line : {"", "    ", "; nothing here", "   ; nothing"}) {
    ConfigLines lines;
    lines.dataDir = std::string(line);
    EXPECT_EQ(formUserBasePath(readText(lines.text()).dataDir), "\\users.dat") << line;
  }
}

// ---------------------------------------------------------------------------
// Line rules

// The fourteen settings of a configuration, for comparing readings.
std::vector<std::string> settingsOf(const AgesConfig& config) {
  std::vector<std::string> all{config.boardName, config.dataDir, config.chartPath};
  all.insert(all.end(), config.colours.entries.begin(), config.colours.entries.end());
  return all;
}

TEST(LineEnds, CrLfCrAndLfFilesReadTheSameInAnyPieces) {
  ConfigLines lines;
  lines.boardName = "Night Owl  ; the board";
  lines.dataDir = "C:\\BBS\\DATA";
  // An empty line among the colours: a reader that merged neighbouring line ends would lose it and
  // move the later colours up. It is slot 4, found at index 6 below.
  lines.colours.at(3) = "";
  const std::vector<std::string> expected = settingsOf(readText(lines.text("\r\n")));
  EXPECT_EQ(expected.at(0), "Night Owl");
  EXPECT_EQ(expected.at(6), "3");
  for (const std::string_view end : {"\r\n", "\r", "\n"}) {
    // In pieces of one byte a CR and its LF arrive in different calls, so the reader has to
    // remember the CR from one call to the next in order not to see two line ends.
    for (const auto& pattern : Patterns) {
      const std::string text = lines.text(end);
      EXPECT_EQ(settingsOf(readText(text, pattern)), expected)
          << "line end " << static_cast<int>(end.back()) << ", piece " << pattern.front();
      // Without an end after line 14 the end of the file ends it.
      EXPECT_EQ(settingsOf(readText(text.substr(0, text.size() - end.size()), pattern)), expected);
    }
  }
}

struct LineEndCase {
  std::string_view head;  // lines 1 to 3, the third one's end still missing
  std::string_view first, second, third;
};
void PrintTo(const LineEndCase& c, std::ostream* os) {
  *os << quoted(c.head);
}

class LineEndRule : public testing::TestWithParam<LineEndCase> {};

// The colours are checked after the settings because a wrongly split head would shift them: one
// line too many moves the end of the head into slot 1, one too few takes the first colour as the
// chart path.
TEST_P(LineEndRule, SettingsSplitWhereTheRuleSays) {
  const LineEndCase& c = GetParam();
  // This CR LF ends the third line, so a head of two line ends alone gives three empty settings.
  const std::string text = std::string(c.head) + "\r\n" + colourLines();
  for (const auto& pattern : Patterns) {
    const AgesConfig config = readText(text, pattern);
    EXPECT_EQ(config.boardName, c.first);
    EXPECT_EQ(config.dataDir, c.second);
    EXPECT_EQ(config.chartPath, c.third);
    EXPECT_EQ(config.colours.slot(1), "31");
    EXPECT_EQ(config.colours.slot(11), "37");
  }
}

// The texts holding NULs need the sv suffix, which keeps the full length; made from a plain
// literal, the view would stop at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Ends, LineEndRule,
    testing::Values(LineEndCase{"A\r\nB\r\nC", "A", "B", "C"},
                    LineEndCase{"A\rB\rC", "A", "B", "C"}, LineEndCase{"A\nB\nC", "A", "B", "C"},
                    LineEndCase{"A\r\nB\nC", "A", "B", "C"},
                    // LF CR is two line ends: the CR ends an empty line.
                    LineEndCase{"A\n\rB", "A", "", "B"},
                    // CR LF LF: one line end, then an empty line.
                    LineEndCase{"A\r\n\nB", "A", "", "B"}, LineEndCase{"A\r\rB", "A", "", "B"},
                    LineEndCase{"A\n\nB", "A", "", "B"}, LineEndCase{"\r\n\r\n", "", "", ""},
                    // A NUL between CR and LF is not there: still one line end.
                    LineEndCase{"A\r\0\nB\rC"sv, "A", "B", "C"},
                    LineEndCase{"N\0i\0ght\0\rB\0\rC"sv, "Night", "B", "C"},
                    LineEndCase{"\0\0\0\rB\rC"sv, "", "B", "C"}),
    test::PrintedCaseName());

TEST(NulBytes, NeverReachTheColourEntries) {
  ConfigLines lines;
  // The length is given because the text starts with a NUL. The literal is split so that the 5 is
  // not taken as part of the octal escape.
  lines.colours.at(0) = std::string(
      "\0"
      "5",
      2);
  // A line of one NUL is an empty line once the NUL is dropped, so its entry is the bare 3.
  lines.colours.at(1) = std::string("\0", 1);
  const AgesConfig config = readText(lines.text());
  EXPECT_EQ(config.colours.slot(1), "35");
  EXPECT_EQ(config.colours.slot(2), "3");
}

TEST(EndOfFile, AnEmptyOrShortFileIsPastItsEnd) {
  expectFailure([] { readText(""); }, ErrorNumber::InputPastEndOfFile, NumberedLine::None);
  expectFailure([] { readText("Owl\r\nDir\r\n"); }, ErrorNumber::InputPastEndOfFile,
                NumberedLine::None);
}

TEST(EndOfFile, ThirteenLinesFailAtTheFourteenth) {
  ConfigLines lines;
  for (const std::string_view end : {"\r\n", "\r", "\n"}) {
    std::string text = lines.text(end);
    text.erase(text.size() - lines.colours.back().size() - end.size());
    for (const auto& pattern : Patterns) {
      ChunkedSource chunks(text, pattern);
      expectFailure([&] { return readAgesConfigFrom(readingContext(), chunks.source()); },
                    ErrorNumber::InputPastEndOfFile, NumberedLine::Setup);
      // A count of 0 has to be taken as final. The source raises this counter from the second such
      // call on.
      EXPECT_EQ(chunks.callsAfterEnd(), 0) << "the file was read again after its end";
    }
  }
}

TEST(EndOfFile, CtrlZBeforeAnyLineEndsTheFileForGood) {
  ConfigLines lines;
  const std::string text = lines.text();
  std::size_t lineStart = 0;
  for (int line = 1; line <= 14; ++line) {
    std::string cut = text;
    // The rest of the file, complete as it is, still follows the Ctrl-Z, so a reader that ignored
    // it or went on past it would not fail as expected.
    cut.insert(lineStart, "\x1A");
    ChunkedSource chunks(cut, {3});
    expectFailure([&] { return readAgesConfigFrom(readingContext(), chunks.source()); },
                  ErrorNumber::InputPastEndOfFile,
                  line <= 3 ? NumberedLine::None : NumberedLine::Setup);
    // The piece holding the Ctrl-Z starts no later than lineStart and has at most 3 bytes, so it
    // ends by lineStart + 3. A larger count means another piece was asked for.
    EXPECT_LE(chunks.delivered(), lineStart + 3) << "read on after the Ctrl-Z of line " << line;
    // Steps over the two bytes of CR LF to the start of the next line in the unchanged text.
    lineStart = text.find("\r\n", lineStart) + 2;
  }
}

TEST(EndOfFile, CtrlZInsideALineEndsThatLine) {
  ConfigLines lines;
  // Split in two because a hexadecimal escape takes in all the hex digits that follow, and the 8
  // would become part of it.
  lines.colours.back() =
      "7\x1A"
      "8";
  EXPECT_EQ(readText(lines.text()).colours.slot(11), "37");
  lines.boardName = "Ni\x1Aght";
  expectFailure([&] { readText(lines.text()); }, ErrorNumber::InputPastEndOfFile,
                NumberedLine::None);
}

TEST(EndOfFile, CtrlZRightAfterLineFourteenIsHarmless) {
  ConfigLines lines;
  for (const std::string_view end : {"\r\n", "\r", "\n", ""}) {
    std::string text = lines.text("\r\n");
    text.erase(text.size() - 2);
    text += end;
    text +=
        "\x1A"
        "garbage";
    EXPECT_EQ(settingsOf(readText(text, {1})), settingsOf(readText(lines.text())));
  }
}

// Lines 1 to 14, then bytes without end; counts the calls made once the
// fourteenth line has been delivered completely. No piece runs past the end
// of line 14, so a reader that looked ahead would have to ask again.
class EndlessTail {
 public:
  explicit EndlessTail(std::string head) : head_(std::move(head)) {}

  std::size_t deliver(std::span<char> buffer) {
    if (offset_ >= head_.size()) {
      ++callsPastLineFourteen_;
    }
    // Inside the head a piece is cut at the head's last byte; after it, pieces of up to 5 bytes go
    // on without end.
    const std::size_t headRest = offset_ < head_.size() ? head_.size() - offset_ : 5;
    const std::size_t count = std::min({buffer.size(), std::size_t{5}, headRest});
    for (std::size_t i = 0; i < count; ++i, ++offset_) {
      buffer[i] = offset_ < head_.size() ? head_[offset_] : 'x';
    }
    return count;
  }

  int callsPastLineFourteen() const { return callsPastLineFourteen_; }

 private:
  std::string head_;
  std::size_t offset_ = 0;
  int callsPastLineFourteen_ = 0;
};

TEST(LaterLines, AreNeverRead) {
  ConfigLines lines;
  for (const std::string_view end : {"\r\n", "\r", "\n"}) {
    std::string head = lines.text(end);
    // For CR LF this keeps the CR and drops the LF. A reader that waited to see whether an LF
    // follows would have to call again and be counted. For a single-byte end nothing is removed.
    head.erase(head.size() - end.size() + 1);  // up to the first byte of line 14's end
    EndlessTail tail(head);
    const AgesConfig config = readAgesConfigFrom(
        readingContext(), [&tail](std::span<char> buffer) { return tail.deliver(buffer); });
    EXPECT_EQ(config.colours.slot(11), "37");
    EXPECT_EQ(tail.callsPastLineFourteen(), 0);
  }
}

TEST(LineLength, LongestLineIsHeldWhole) {
  ConfigLines lines;
  lines.boardName = std::string(TextLimit, 'N');
  lines.colours.at(0) = "4" + std::string(TextLimit - 1, 'c');
  // Both long lines are spread over many pieces of uneven size, so they have to be put together
  // across calls.
  const AgesConfig config = readText(lines.text(), {4096, 7});
  EXPECT_EQ(config.boardName.size(), TextLimit);
  EXPECT_EQ(config.colours.slot(1), "34");
  // Reading accepts a name at the limit, but the 17 bytes of the tail then take the title beyond
  // it.
  expectFailure([&] { return formTitle(config.boardName); }, ErrorNumber::IllegalFunctionCall,
                readingContext().line());
}

TEST(LineLength, BeyondTheTextLimitIsIllegalAndStopsEarly) {
  for (const std::size_t index :
       {std::size_t{0}, std::size_t{2}, std::size_t{3}, std::size_t{13}}) {
    ConfigLines lines;
    const std::string huge(100000, 'z');
    if (index < 3) {
      std::string* target[] = {&lines.boardName, &lines.dataDir, &lines.chartPath};
      *target[index] = huge;
    } else {
      lines.colours.at(index - 3) = huge;
    }
    ChunkedSource chunks(lines.text(), {4096, 13});
    expectFailure([&] { return readAgesConfigFrom(readingContext(), chunks.source()); },
                  ErrorNumber::IllegalFunctionCall,
                  index < 3 ? NumberedLine::None : NumberedLine::Setup);
    // Allows 40 bytes for each of the 14 lines, the limit itself and one more piece: 560 + 32767 +
    // 4096 = 37423. That is far below the 100000 bytes of the huge line, so reading it to its end
    // would show.
    EXPECT_LT(chunks.delivered(), std::size_t{40} * 14 + TextLimit + 4096) << "line " << index + 1;
  }
}

TEST(LineLength, OneByteOverTheLimitIsIllegal) {
  ConfigLines lines;
  lines.chartPath = std::string(TextLimit + 1, 'p');
  expectFailure([&] { readText(lines.text()); }, ErrorNumber::IllegalFunctionCall,
                NumberedLine::None);
}

TEST(Regions, SuccessfulReadingEndsInTheSetupLine) {
  // Starts from a different line, so that finding Setup afterwards proves the reading entered it.
  readingContext().enterLine(NumberedLine::Closing);
  readText(ConfigLines{}.text());
  EXPECT_EQ(readingContext().line(), NumberedLine::Setup);
}

TEST(Regions, FailureWhileCuttingLinesOneToThreeHasNoLineNumber) {
  readingContext().enterLine(NumberedLine::Walk);
  expectFailure([] { readText("Owl;x\r"); }, ErrorNumber::InputPastEndOfFile, NumberedLine::None);
}

// A source that delivers nothing but NUL bytes, for ever, in pieces of the
// given size, counting its reads.
ConfigByteSource endlessNuls(int& reads, std::size_t piece, int breakAtRead = 0) {
  // The counter is captured by reference and must outlive the returned function.
  return [&reads, piece, breakAtRead](std::span<char> buffer) {
    const std::size_t count = std::min(piece, buffer.size());
    std::fill_n(buffer.begin(), count, '\0');
    // The count is at least 1 here, so the default of 0 asks for no break. Otherwise the request
    // is stored during that read, with its bytes still being delivered.
    if (++reads == breakAtRead) {
      readingRun().breaks.store(SIGINT);
    }
    return count;
  };
}

// Three reads of 100 bytes give 300 NULs, far below the line limit, so the over-long line cannot
// be what ends this reading. The request has to be seen after the third read, before a fourth is
// made.
TEST(BreakRequest, EndsTheReadingEvenInsideALineOfNuls) {
  int reads = 0;
  const std::optional<RunError> error = test::raisedIn(readingContext(), [&] {
    return readAgesConfigFrom(readingContext(), endlessNuls(reads, 100, 3));
  });
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->isBreak());
  EXPECT_EQ(error->breakSignal(), SIGINT);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(readingRun().breaks.load(), 0) << "the request was taken";
}

// From an endless source (a stream or a device), the NULs dropped from a
// line count toward its length: a line of kept bytes and NULs together
// beyond the text limit is over-long, so an input that never ends a line
// (NULs for ever) ends with the over-long line. From a file, which ends by
// itself, they do not count: only the kept bytes do, and the file's end
// ends the line.
TEST(LineLength, DroppedNulsCountTowardTheLimitOnlyFromAnEndlessSource) {
  const struct {
    const char* name;
    std::size_t kept;
    std::size_t nuls;
    bool overLongFromAStream;
    bool overLongFromAFile;
  } cases[] = {
      {"kept bytes and NULs at the limit", 32000, TextLimit - 32000, false, false},
      {"one NUL beyond the limit", 32000, TextLimit - 32000 + 1, true, false},
      {"NULs alone at the limit", 0, TextLimit, false, false},
      {"NULs alone beyond the limit", 0, TextLimit + 1, true, false},
      {"NULs alone far beyond the limit", 0, 4 * TextLimit, true, false},
      {"kept bytes at the limit among NULs", TextLimit, TextLimit, true, false},
      {"kept bytes beyond the limit", TextLimit + 1, 1, true, true},
  };
  for (const auto& c : cases) {
    // Each row is read twice from the same bytes, so a difference in outcome comes from the stated
    // kind of end alone. In the first row 32000 + 767 makes exactly 32767, which still passes from
    // both.
    for (const ConfigSourceEnd end : {ConfigSourceEnd::Endless, ConfigSourceEnd::FileEnd}) {
      const bool fromAFile = end == ConfigSourceEnd::FileEnd;
      SCOPED_TRACE(std::string(c.name) + (fromAFile ? ", from a file" : ", from a stream"));
      ConfigLines lines;
      lines.chartPath = std::string(c.kept, 'p') + std::string(c.nuls, '\0');
      ChunkedSource chunks(lines.text(), {4096});
      std::optional<AgesConfig> config;
      // config is filled just when the reading returns; after a failure it stays empty, which is
      // why it is looked at in the other branch.
      const std::optional<Failure> failure = failureOf(
          [&] { config = readAgesConfigFrom(readingContext(), chunks.source(), "ages.cfg", end); });
      EXPECT_EQ(failure.has_value(), fromAFile ? c.overLongFromAFile : c.overLongFromAStream);
      if (failure) {
        EXPECT_EQ(failure->number, static_cast<int>(ErrorNumber::IllegalFunctionCall));
      } else {
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->chartPath, std::string(c.kept, 'p'));
      }
    }
  }
  for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
    SCOPED_TRACE("endless NULs in pieces of " + std::to_string(piece));
    int reads = 0;
    expectFailure([&] { return readAgesConfigFrom(readingContext(), endlessNuls(reads, piece)); },
                  ErrorNumber::IllegalFunctionCall, NumberedLine::None);
    // The reading must stop with the piece that crosses the limit. In single bytes that allows
    // 32768 reads; in pieces of 4096 the eighth read reaches 32768 and is enough.
    EXPECT_LE(static_cast<std::size_t>(reads) * piece, TextLimit + piece);
  }
}

// The report of a failure names the line of the source it met.
TEST(FailureDetail, NamesTheLineOfTheSource) {
  ConfigLines thirteen;
  const std::string text = thirteen.text();
  // Cuts at the last colour, a 7 with its CR LF, which leaves thirteen complete lines.
  const std::string shortText = text.substr(0, text.rfind("7\r\n"));
  ConfigLines longLine;
  longLine.dataDir = std::string(TextLimit + 1, 'd');
  const struct {
    const char* name;
    std::string text;
    std::string concern;
  } cases[] = {
      {"thirteen lines", shortText, "board.cfg ends before line 14"},
      {"nothing at all", "", "board.cfg ends before line 1"},
      {"an over-long line 2", longLine.text(), "board.cfg, line 2, is longer than 32767 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkedSource chunks(c.text, {4096});
    const std::optional<RunError> error = test::raisedIn(readingContext(), [&] {
      return readAgesConfigFrom(readingContext(), chunks.source(), "board.cfg");
    });
    ASSERT_TRUE(error.has_value());
    // The text starts with the source name passed in above. For an early end the number is that of
    // the first line that could not be read: 14 after thirteen lines, 1 for an empty text.
    EXPECT_EQ(error->detail().concern, c.concern);
    // These failures come from the content and not from a refused system call, so there is no
    // system reason to report.
    EXPECT_EQ(error->detail().reason, "");
  }
}

}  // namespace
}  // namespace ages
