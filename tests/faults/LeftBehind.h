#pragma once

// What a faulted run left behind, told apart from its bytes alone: the state
// of the chart file against the old contents and the complete new chart,
// and whether standard output ends with a whole failure report. Nothing
// here needs more of the host than the standard library.

#include <cstddef>
#include <string>
#include <string_view>

namespace ages::test::faults {

// The chart is written out in pieces of this many bytes.
inline constexpr std::size_t WriteOut = 512;

// Stands for a file that does not exist, wherever file contents are compared.
inline const std::string Absent = "<absent>";

// What a run left in the chart file, compared with the old contents and the
// complete new chart.
enum class ChartState {
  Old,             // the old contents, untouched (or still missing)
  Complete,        // exactly the new chart
  WholeWriteOuts,  // the first k × 512 bytes of the new chart, k >= 0
  ShortWriteOut,   // whole write-outs and the stored part of a short one
  Other,
};
const char* chartStateName(ChartState state);
ChartState classifyChart(const std::string& chart, const std::string& oldChart,
                         const std::string& newChart);

// The failure report as the run writes it on standard output; line 0 stands
// for the region without a numbered line.
bool endsWithReport(const std::string& output, const std::string& message, int line);
// True when standard output holds no failure report at all.
bool hasNoReport(const std::string& output);

// How many times `what` starts in the text, overlapping ones included.
std::size_t occurrences(const std::string& text, std::string_view what);

}  // namespace ages::test::faults
