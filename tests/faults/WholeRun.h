#pragma once

// The whole job on an arbitrary ages.cfg and users.dat, for the whole-run
// fuzz target and its regression corpus. The run is runAges on a memory
// system whose working folder is the root, holding ages.cfg, users.dat
// (when the input has one), an empty folder DATA and /dev; whatever paths
// the configuration names, only that tree can be touched. Standard input
// and output are no terminal.
//
// After the run: it ended without a break, with 0 or an error number of the
// message table; standard output holds no report after a complete run and
// ends with the report of that number after a failure; every descriptor is
// closed; at most one file changed or got contents (the chart), and it is a
// complete chart after a complete run and a beginning of one otherwise; a
// failure before the chart leaves every file as it was, apart from empty
// new files.
//
// Header only: the fuzz target and the tests each compile it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/AgesConfig.h"
#include "harness/MemorySystem.h"
#include "harness/Raised.h"
#include "run/RunSequence.h"
#include "support/PathText.h"
#include "support/RunContext.h"
#include "support/RunError.h"

namespace ages::wholerun {

inline constexpr std::string_view ChartStart = "\x1b[2J\r\n";
inline constexpr std::string_view ChartEnd = "\x1b[23;1H\r\n";

struct Input {
  std::string config;
  std::string users;  // empty: no users.dat beforehand
};

// The first two bytes (little-endian) give the length of ages.cfg, which
// follows; the rest is users.dat.
inline Input splitInput(const std::uint8_t* data, std::size_t size) {
  Input input;
  if (size < 2) {
    return input;
  }
  const std::size_t wanted =
      static_cast<std::size_t>(data[0]) | (static_cast<std::size_t>(data[1]) << 8);
  const std::size_t length = std::min(wanted, size - 2);
  input.config.assign(reinterpret_cast<const char*>(data) + 2, length);
  input.users.assign(reinterpret_cast<const char*>(data) + 2 + length, size - 2 - length);
  return input;
}

inline std::string joinInput(const Input& input) {
  std::string bytes;
  bytes.push_back(static_cast<char>(input.config.size() & 0xFF));
  bytes.push_back(static_cast<char>((input.config.size() >> 8) & 0xFF));
  return bytes + input.config + input.users;
}

// Lays out the input in the system's root, which is its working folder.
inline void prepare(test::MemorySystem& system, const Input& input) {
  system.writeFile("/ages.cfg", input.config);
  if (!input.users.empty()) {
    system.writeFile("/users.dat", input.users);
  }
  system.makeFolder("/DATA");
}

struct Outcome {
  RunEnd end;
  std::string output;
};

// Runs the whole job once on the prepared system.
inline Outcome runWholeJob(test::MemorySystem& system) {
  Outcome outcome;
  outcome.end = runAges(system);
  outcome.output = system.standardOutput();
  return outcome;
}

// The error numbers that the message table holds and the system raises.
inline bool isRaisedNumber(int status) {
  static const std::set<int> Numbers{5,  6,  7,  9,  13, 14, 24, 25, 27, 52, 53, 55,
                                     57, 61, 62, 63, 64, 67, 68, 70, 71, 72, 75, 76};
  return Numbers.count(status) != 0;
}

// Failures that come before the chart file is written to: they leave every
// existing file as it was.
inline bool failsBeforeTheChart(int status) {
  static const std::set<int> Numbers{6, 9, 13, 52, 53, 55, 62, 63, 64, 67, 68, 76};
  return Numbers.count(status) != 0;
}

inline bool endsWithReportOf(const std::string& output, int status) {
  const std::string start = "\r\n" + std::string(RunError::messageText(status)) + " in line ";
  const std::size_t at = output.rfind(start);
  if (at == std::string::npos) {
    return false;
  }
  std::string rest = output.substr(at + start.size());
  const std::string unnumbered = "No line number in ";
  if (rest.rfind(unnumbered, 0) == 0) {
    rest = rest.substr(unnumbered.size());
  } else {
    bool known = false;
    for (const char* line : {"10 of ", "50 of ", "200 of ", "220 of ", "400 of "}) {
      if (rest.rfind(line, 0) == 0) {
        rest = rest.substr(std::strlen(line));
        known = true;
        break;
      }
    }
    if (!known) {
      return false;
    }
  }
  const std::string module = "module AGES     at address ";
  if (rest.size() != module.size() + 11 || rest.compare(0, module.size(), module) != 0) {
    return false;
  }
  const std::string address = rest.substr(module.size());
  for (std::size_t i = 0; i < 9; ++i) {
    const char c = address[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == 4 ? c != ':' : !hex) {
      return false;
    }
  }
  return address.substr(9) == "\r\n";
}

// Whether line 3 of the configuration names a device (NUL, CON, or a path
// that leads to a device file such as /dev/null): a complete run then leaves
// no chart file. Resolving and opening for reading only look: the system is
// left as it was.
inline bool chartGoesToADevice(test::MemorySystem& system, const std::string& config) {
  std::size_t offset = 0;
  const ConfigByteSource source = [&](std::span<char> buffer) {
    const std::size_t count = std::min(buffer.size(), config.size() - offset);
    std::memcpy(buffer.data(), config.data() + offset, count);
    offset += count;
    return count;
  };
  std::atomic<int> breaks{0};
  RunContext context(breaks);
  // Settings that cannot be read end the run before any chart is written.
  bool device = false;
  const int failure = test::raisedNumber([&] {
    const AgesConfig settings = readAgesConfigFrom(context, source);
    const ResolvedPath chart = resolvePathText(system, settings.chartPath);
    if (chart.device != DeviceName::None) {
      device = true;
      return;
    }
    platform::OpenResult opened = system.openForReading(chart.hostPath);
    device = opened.fault == platform::IoFault::None && opened.isCharacterDevice;
    (void)opened.file.close();
  });
  return failure == 0 && device;
}

// Runs the input on a fresh memory system and checks its outcome. Returns ""
// when everything holds, otherwise what went wrong.
inline std::string runAndCheck(const Input& input) {
  test::MemorySystem system;
  prepare(system, input);
  const bool toDevice = chartGoesToADevice(system, input.config);
  using Snapshot = std::map<std::string, test::MemorySystem::Entry>;
  const Snapshot before = system.snapshot();
  const Outcome end = runWholeJob(system);
  if (end.end.signal != 0) {
    return "the run ended by signal " + std::to_string(end.end.signal);
  }
  const int status = end.end.status;
  if (status != 0 && !isRaisedNumber(status)) {
    return "exit status " + std::to_string(status);
  }
  if (status == 0) {
    if (end.output.find("module AGES") != std::string::npos ||
        end.output.find("*Break*") != std::string::npos) {
      return "a report after a complete run";
    }
  } else if (!endsWithReportOf(end.output, status)) {
    return "standard output does not end with the report of " + std::to_string(status);
  }
  if (system.openDescriptors() != 0) {
    return std::to_string(system.openDescriptors()) + " descriptors left open";
  }

  const Snapshot after = system.snapshot();
  std::vector<std::string> written;  // files that changed or got contents
  int createdEmpty = 0;
  for (const auto& [name, entry] : after) {
    const auto old = before.find(name);
    if (old == before.end()) {
      if (entry.kind != '-') {
        return "the run made " + name;
      }
      if (entry.bytes.empty()) {
        ++createdEmpty;
      } else {
        written.push_back(name);
      }
    } else if (old->second != entry) {
      if (old->second.kind != entry.kind) {
        return "the run changed the kind of " + name;
      }
      written.push_back(name);
    }
  }
  for (const auto& [name, entry] : before) {
    if (after.count(name) == 0) {
      return "the run removed " + name;
    }
  }
  if (createdEmpty > 2) {
    return "more than two new empty files";
  }
  if (written.size() > 1) {
    return "more than one file written: " + written[0] + ", " + written[1];
  }
  if (failsBeforeTheChart(status) && !written.empty()) {
    return "status " + std::to_string(status) + " yet " + written[0] + " was written";
  }
  if (!written.empty()) {
    const std::string& chart = after.at(written[0]).bytes;
    const std::size_t lead = std::min(chart.size(), ChartStart.size());
    if (chart.compare(0, lead, ChartStart.substr(0, lead)) != 0) {
      return written[0] + " does not begin as a chart";
    }
    if (status == 0 &&
        (chart.size() < ChartStart.size() + ChartEnd.size() ||
         chart.compare(chart.size() - ChartEnd.size(), ChartEnd.size(), ChartEnd) != 0)) {
      return written[0] + " is not a complete chart after a complete run";
    }
  } else if (status == 0 && !toDevice) {
    return "a complete run wrote no chart";
  }
  return "";
}

}  // namespace ages::wholerun
