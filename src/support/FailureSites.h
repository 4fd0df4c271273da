#pragma once

// Every place in the program that ends a run with a failure, by name, and
// the address its report carries. A raise names its site; the site's
// address comes from the table below and from nowhere else, so code that
// moves a raise, or splits or merges the steps around it, never changes a
// report. Stored reports and the scripts that match them rely on these
// addresses: a row, once given, keeps its address. A new site is a new
// name and a new row, with an address no other row has.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ages {

// The address of a failure site: two 16-bit numbers, shown as XXXX:XXXX.
struct FailureAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  friend constexpr bool operator==(FailureAddress, FailureAddress) = default;
};

enum class FailureSite : std::uint8_t {
  // Reading ages.cfg.
  ConfigFolderUnlisted,  // the folder cannot be listed to find ages.cfg's spelling
  ConfigPathUnusable,    // the working folder gives ages.cfg no usable path
  ConfigOpenFailed,      // ages.cfg is there but does not open
  ConfigReadFailed,      // a read of ages.cfg fails
  ConfigEndsEarly,       // ages.cfg ends before its last line
  ConfigLineTooLong,     // a line of ages.cfg passes the text limit
  JoinedTextTooLong,     // a text formed from the settings passes the text limit

  // Opening and reading the user base.
  UserBaseBadName,         // a wildcard or an over-long name in its path
  UserBaseNoSuchDrive,     // its path names a drive that does not exist
  UserBaseFolderUnlisted,  // a folder of its path cannot be listed
  UserBaseOpenFailed,      // it neither opens nor is created
  RecordBeforeTheFirst,    // a record number below 1
  RecordBeyondOffsets,     // a record that starts beyond 32-bit offsets
  RecordReadRefused,       // a read of a file that may only be written
  RecordReadFailed,        // a read of a record fails

  // Counting.
  AgeOutsideTheTable,  // an age outside 0 to 100

  // Opening and writing the chart.
  ChartPathEmpty,            // line 3 of ages.cfg names no file
  ChartBadName,              // a wildcard or an over-long name in its path
  ChartNoSuchDrive,          // its path names a drive that does not exist
  ChartFolderUnlisted,       // a folder of its path cannot be listed
  ChartPathIsTheUserBase,    // its path spells the user base's
  ChartLinkIsTheUserBase,    // an existing file of its path is the user base
  ChartOpenFailed,           // it neither opens nor is created
  ChartOpenedIsTheUserBase,  // the file it opened is the user base
  ChartLockFailed,           // its lock is held by another run, or refused
  ChartWriteOutFailed,       // a write-out of the buffer fails
  ChartCloseFailed,          // the system reports a failure at its close
  ChartWriteTooLong,         // one write of the chart would pass the text limit

  // The screen.
  PlaceOffTheScreen,  // a cursor place outside 80 x 25

  // Memory running out: during the phases, and during the end step.
  MemoryExhaustedInPhases,
  MemoryExhaustedInClosing,

  // Numbers.
  IntegerMarkDoesNotFit,  // a value marked % outside the integer range
  LongMarkDoesNotFit,     // a value marked & outside the long range
  OtherBaseTooLarge,      // a hexadecimal or octal text beyond its range
  DecimalTextOfNoNumber,  // the decimal text of an infinity or a NaN
  DecimalTooLarge,        // a decimal text beyond the double range
  FloorOutOfRange,        // a floor beyond the integer range
  RoundingOfNoNumber,     // rounding an infinity or a NaN
  RoundingOutOfRange,     // rounding beyond the integer range
  StoreOutOfRange,        // storing a value beyond the single range

  // Not a site: the number of sites, with every new site named before it.
  Count,
};

struct FailureSiteRow {
  FailureSite site;
  FailureAddress address;
};

// One row per site, in the order of the names above. The sites one
// component raises share a segment; a new site takes an offset its
// segment does not hold yet.
inline constexpr std::array FailureSiteRows{
    FailureSiteRow{FailureSite::ConfigFolderUnlisted, {0x6F93, 0x0096}},
    FailureSiteRow{FailureSite::ConfigPathUnusable, {0x6F93, 0x0099}},
    FailureSiteRow{FailureSite::ConfigOpenFailed, {0x6F93, 0x009E}},
    FailureSiteRow{FailureSite::ConfigReadFailed, {0x6F93, 0x00A4}},
    FailureSiteRow{FailureSite::ConfigEndsEarly, {0x6F93, 0x003B}},
    FailureSiteRow{FailureSite::ConfigLineTooLong, {0x6F93, 0x0048}},
    FailureSiteRow{FailureSite::JoinedTextTooLong, {0x6F93, 0x0087}},

    FailureSiteRow{FailureSite::UserBaseBadName, {0x48D7, 0x0018}},
    FailureSiteRow{FailureSite::UserBaseNoSuchDrive, {0x48D7, 0x001A}},
    FailureSiteRow{FailureSite::UserBaseFolderUnlisted, {0x48D7, 0x001C}},
    FailureSiteRow{FailureSite::UserBaseOpenFailed, {0x48D7, 0x0022}},
    FailureSiteRow{FailureSite::RecordBeforeTheFirst, {0x48D7, 0x002F}},
    FailureSiteRow{FailureSite::RecordBeyondOffsets, {0x48D7, 0x0033}},
    FailureSiteRow{FailureSite::RecordReadRefused, {0x48D7, 0x0038}},
    FailureSiteRow{FailureSite::RecordReadFailed, {0x48D7, 0x003D}},

    FailureSiteRow{FailureSite::AgeOutsideTheTable, {0xC99B, 0x003A}},

    FailureSiteRow{FailureSite::ChartPathEmpty, {0x3FF0, 0x0012}},
    FailureSiteRow{FailureSite::ChartBadName, {0x3FF0, 0x0016}},
    FailureSiteRow{FailureSite::ChartNoSuchDrive, {0x3FF0, 0x0019}},
    FailureSiteRow{FailureSite::ChartFolderUnlisted, {0x3FF0, 0x001C}},
    FailureSiteRow{FailureSite::ChartPathIsTheUserBase, {0x3FF0, 0x0022}},
    FailureSiteRow{FailureSite::ChartLinkIsTheUserBase, {0x3FF0, 0x0029}},
    FailureSiteRow{FailureSite::ChartOpenFailed, {0x3FF0, 0x002E}},
    FailureSiteRow{FailureSite::ChartOpenedIsTheUserBase, {0x3FF0, 0x0034}},
    FailureSiteRow{FailureSite::ChartLockFailed, {0x3FF0, 0x003D}},
    FailureSiteRow{FailureSite::ChartWriteOutFailed, {0xCB34, 0x005B}},
    FailureSiteRow{FailureSite::ChartCloseFailed, {0xCB34, 0x006F}},
    FailureSiteRow{FailureSite::ChartWriteTooLong, {0x3648, 0x0067}},

    FailureSiteRow{FailureSite::PlaceOffTheScreen, {0xB789, 0x0098}},

    FailureSiteRow{FailureSite::MemoryExhaustedInPhases, {0x0455, 0x005D}},
    FailureSiteRow{FailureSite::MemoryExhaustedInClosing, {0x0455, 0x0074}},

    FailureSiteRow{FailureSite::IntegerMarkDoesNotFit, {0x3F45, 0x0081}},
    FailureSiteRow{FailureSite::LongMarkDoesNotFit, {0x3F45, 0x0087}},
    FailureSiteRow{FailureSite::OtherBaseTooLarge, {0x3F45, 0x00AA}},
    FailureSiteRow{FailureSite::DecimalTextOfNoNumber, {0x3F45, 0x00D5}},
    FailureSiteRow{FailureSite::DecimalTooLarge, {0x3F45, 0x0168}},
    FailureSiteRow{FailureSite::FloorOutOfRange, {0x3F45, 0x0175}},
    FailureSiteRow{FailureSite::RoundingOfNoNumber, {0x3F45, 0x018C}},
    FailureSiteRow{FailureSite::RoundingOutOfRange, {0x3F45, 0x0191}},
    FailureSiteRow{FailureSite::StoreOutOfRange, {0x3F45, 0x01A2}},
};

inline constexpr std::size_t FailureSiteCount = static_cast<std::size_t>(FailureSite::Count);

// Every name has its row, in its place: a row found at the index of its site.
constexpr bool failureSiteRowsFollowTheNames() {
  if (FailureSiteRows.size() != FailureSiteCount) {
    return false;
  }
  for (std::size_t index = 0; index < FailureSiteRows.size(); ++index) {
    if (static_cast<std::size_t>(FailureSiteRows[index].site) != index) {
      return false;
    }
  }
  return true;
}

// No two sites share an address, so a report tells its site.
constexpr bool failureSiteAddressesDiffer() {
  for (std::size_t first = 0; first < FailureSiteRows.size(); ++first) {
    for (std::size_t second = first + 1; second < FailureSiteRows.size(); ++second) {
      if (FailureSiteRows[first].address == FailureSiteRows[second].address) {
        return false;
      }
    }
  }
  return true;
}

static_assert(failureSiteRowsFollowTheNames(),
              "one row per failure site, in the order of the names");
static_assert(failureSiteAddressesDiffer(), "every failure site has an address of its own");

// The address of a site's reports. `site` is one of the sites, not Count.
constexpr FailureAddress addressOf(FailureSite site) noexcept {
  return FailureSiteRows[static_cast<std::size_t>(site)].address;
}

}  // namespace ages
