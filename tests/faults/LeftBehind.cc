/*
 * Judges results purely from the strings passed in, keeping no state between calls. The chart
 * check tries equality with the whole old and new contents before looking for a prefix, so the
 * first match decides. The report check rebuilds the expected text, compares it with the tail of
 * the output, then counts reports over the whole output, so an earlier one also makes it fail.
 */
#include "faults/LeftBehind.h"

namespace ages::test::faults {

namespace {

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  // Moving on by one byte finds overlapping matches: "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

const char* chartStateName(ChartState state) {
  switch (state) {
    case ChartState::Old:
      return "old contents";
    case ChartState::Complete:
      return "complete new chart";
    case ChartState::WholeWriteOuts:
      return "whole write-outs";
    case ChartState::ShortWriteOut:
      return "whole write-outs + short one";
    case ChartState::Other:
      return "other";
  }
  return "?";
}

ChartState classifyChart(const std::string& chart, const std::string& oldChart,
                         const std::string& newChart) {
  if (chart == oldChart) {
    return ChartState::Old;
  }
  if (chart == newChart) {
    return ChartState::Complete;
  }
  // The marker for a missing file is kept out of the prefix test, since it is not chart content.
  if (chart != Absent && chart.size() < newChart.size() &&
      newChart.compare(0, chart.size(), chart) == 0) {
    // 700 bytes leave 188 after one write-out, so short; 1024 leave none, and an empty chart
    // counts as zero whole write-outs.
    return chart.size() % WriteOut == 0 ? ChartState::WholeWriteOuts : ChartState::ShortWriteOut;
  }
  return ChartState::Other;
}

bool endsWithReport(const std::string& output, const std::string& message, int line) {
  const std::string start =
      "\r\n" + message + " in line " +
      (line == 0 ? std::string("No line number in ") : std::to_string(line) + " of ") +
      "module AGES     at address ";
  const std::size_t whole = start.size() + 11;  // XXXX:XXXX and the line end
  if (output.size() < whole) {
    return false;
  }
  const std::string tail = output.substr(output.size() - whole);
  if (tail.compare(0, start.size(), start) != 0) {
    return false;
  }
  const std::string address = tail.substr(start.size());
  for (int i = 0; i < 9; ++i) {
    if (i == 4 ? address[4] != ':' : !isHexDigit(address[static_cast<std::size_t>(i)])) {
      return false;
    }
  }
  return address.substr(9) == "\r\n" && occurrences(output, "module AGES") == 1;
}

bool hasNoReport(const std::string& output) {
  return output.find("module AGES") == std::string::npos &&
         output.find("*Break*") == std::string::npos;
}

}  // namespace ages::test::faults
