// make_user_base OUTPUT COUNT [SPREAD]
//
// Writes a user base file: record 1 (the board's own record, never counted)
// and COUNT user records of 1567 bytes, each with a birth date whose two-digit
// year puts the user at a chosen age in the current year. SPREAD is one of
//   realistic      a plausible board's spread, mostly 14 to 70 (the default)
//   uniform:LO-HI  ages evenly from LO to HI
//   fixed:AGE      every user at AGE
// Ages run from 0 to 99: a two-digit year cannot say more. The same
// arguments in the same year always give the same file.

#include <array>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t RecordLength = 1567;
constexpr std::size_t BirthDateOffset = 108;
constexpr int OldestAge = 99;

// A small fixed generator (SplitMix64), so the files do not depend on the
// standard library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // An integer from lo to hi, both included.
  int between(int lo, int hi) {
    if (hi < lo) {
      return lo;  // an empty range: no draw, and no division by zero
    }
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
    return lo + static_cast<int>(next() % span);
  }

 private:
  std::uint64_t state_;
};

// Age bands of a typical board's callers, with their weights.
struct Band {
  int lo;
  int hi;
  int weight;
};
constexpr std::array<Band, 8> RealisticBands{{
    {14, 17, 14},
    {18, 24, 24},
    {25, 34, 22},
    {35, 44, 15},
    {45, 54, 10},
    {55, 70, 9},
    {71, 85, 2},
    {8, 13, 3},
}};

struct Spread {
  enum class Kind { Realistic, Uniform, Fixed } kind = Kind::Realistic;
  int lo = 0;
  int hi = 0;
};

bool parseInt(std::string_view text, int& value) {
  const auto* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

bool parseSpread(std::string_view text, Spread& spread) {
  if (text == "realistic") {
    spread.kind = Spread::Kind::Realistic;
    return true;
  }
  if (text.starts_with("fixed:")) {
    spread.kind = Spread::Kind::Fixed;
    if (!parseInt(text.substr(6), spread.lo)) {
      return false;
    }
    spread.hi = spread.lo;
  } else if (text.starts_with("uniform:")) {
    spread.kind = Spread::Kind::Uniform;
    const std::string_view range = text.substr(8);
    const auto dash = range.find('-');
    if (dash == std::string_view::npos || !parseInt(range.substr(0, dash), spread.lo) ||
        !parseInt(range.substr(dash + 1), spread.hi)) {
      return false;
    }
  } else {
    return false;
  }
  return spread.lo >= 0 && spread.lo <= spread.hi && spread.hi <= OldestAge;
}

int pickAge(const Spread& spread, Random& random) {
  switch (spread.kind) {
    case Spread::Kind::Fixed:
      return spread.lo;
    case Spread::Kind::Uniform:
      return random.between(spread.lo, spread.hi);
    case Spread::Kind::Realistic:
      break;
  }
  int total = 0;
  for (const Band& band : RealisticBands) {
    total += band.weight;
  }
  int pick = random.between(1, total);
  for (const Band& band : RealisticBands) {
    if (pick <= band.weight) {
      return random.between(band.lo, band.hi);
    }
    pick -= band.weight;
  }
  return RealisticBands.front().lo;
}

void putTwoDigits(std::string& record, std::size_t at, int value) {
  record[at] = static_cast<char>('0' + value / 10 % 10);
  record[at + 1] = static_cast<char>('0' + value % 10);
}

// A record with a name, and the birth date MM-DD-YY preceded by its length
// byte; the rest is blank as a board leaves unused fields.
void formRecord(std::string& record, long long number, int month, int day, int twoDigitYear) {
  record.assign(RecordLength, ' ');
  const std::string name = "USER " + std::to_string(number);
  record.replace(0, name.size(), name);
  record[BirthDateOffset] = 8;
  putTwoDigits(record, BirthDateOffset + 1, month);
  record[BirthDateOffset + 3] = '-';
  putTwoDigits(record, BirthDateOffset + 4, day);
  record[BirthDateOffset + 6] = '-';
  putTwoDigits(record, BirthDateOffset + 7, twoDigitYear);
}

int currentYear() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  return local != nullptr ? local->tm_year + 1900 : 2000;
}

int usage() {
  std::cerr << "usage: make_user_base OUTPUT COUNT [realistic | uniform:LO-HI | fixed:AGE]\n"
               "       ages run from 0 to "
            << OldestAge << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    return usage();
  }
  const std::string output = argv[1];
  long long count = 0;
  {
    const std::string_view text = argv[2];
    const auto result = std::from_chars(text.data(), text.data() + text.size(), count);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || count < 0) {
      return usage();
    }
  }
  Spread spread;
  if (argc == 4 && !parseSpread(argv[3], spread)) {
    return usage();
  }

  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "make_user_base: cannot create " << output << "\n";
    return 1;
  }
  const int year = currentYear();
  Random random(1995);
  std::string record;
  // Many records per write keeps a large file quick to make.
  std::string chunk;
  constexpr std::size_t RecordsPerChunk = 512;
  chunk.reserve(RecordsPerChunk * RecordLength);

  formRecord(record, 0, 1, 1, year % 100);
  record.replace(0, 6, "SYSTEM");
  chunk += record;
  for (long long number = 1; number <= count; ++number) {
    const int age = pickAge(spread, random);
    const int month = random.between(1, 12);
    const int day = random.between(1, 28);
    formRecord(record, number, month, day, ((year - age) % 100 + 100) % 100);
    chunk += record;
    if (chunk.size() >= RecordsPerChunk * RecordLength) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  out.close();
  if (!out) {
    std::cerr << "make_user_base: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
