// Prints the fault matrix of a representative run, run inside this process (and, with --all-shapes
// 1, of the boards whose chart, user base or both are missing, and of a chart sent to the null
// device), or the break-signal trials:
//   fault_matrix [--users N] [--old-chart BYTES] [--all-shapes 1]
//   fault_matrix --signals TRIALS [--records N] [--seed S]
//   fault_matrix --stdout 1       (every write to standard output failed in turn)
//   fault_matrix --breaks 1       (a break request at every call, inside this process)
//   fault_matrix --retries 1      (every system call of the real binary interrupted or short)
// Exits with 1 when any run ended outside the allowed outcomes.

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "faults/FaultRuns.h"

int main(int argc, char** argv) {
  using namespace ages::test::faults;
  int users = 30;
  long oldChart = 3000;
  int signals = 0;
  long long records = 200000;
  unsigned seed = 1;
  bool allShapes = false;
  bool standardOutput = false;
  bool breaks = false;
  bool retries = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--users") {
      users = std::atoi(value);
    } else if (option == "--old-chart") {
      oldChart = std::atol(value);
    } else if (option == "--all-shapes") {
      allShapes = std::atoi(value) != 0;
    } else if (option == "--stdout") {
      standardOutput = std::atoi(value) != 0;
    } else if (option == "--breaks") {
      breaks = std::atoi(value) != 0;
    } else if (option == "--retries") {
      retries = std::atoi(value) != 0;
    } else if (option == "--signals") {
      signals = std::atoi(value);
    } else if (option == "--records") {
      records = std::atoll(value);
    } else if (option == "--seed") {
      seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    } else {
      std::cerr << "unknown option " << option << "\n";
      return 2;
    }
  }
  if (signals > 0) {
    const SignalSummary summary = runSignalTrials(signals, records, seed);
    printSignals(summary, std::cout);
    return summary.failures.empty() ? 0 : 1;
  }
  if (standardOutput) {
    bool clean = true;
    for (const bool failing : {false, true}) {
      const StdoutSummary summary = runStdoutMatrix(failing);
      printStdout(summary, std::cout);
      clean = clean && summary.failures.empty();
    }
    return clean ? 0 : 1;
  }
  if (breaks) {
    const BreakSummary summary =
        runBreakMatrix({users, true, true, static_cast<std::size_t>(oldChart)});
    printBreaks(summary, std::cout);
    return summary.failures.empty() ? 0 : 1;
  }
  if (retries) {
    const RetrySummary summary =
        runRetryMatrix({users, true, true, static_cast<std::size_t>(oldChart)});
    printRetries(summary, std::cout);
    return summary.failures.empty() ? 0 : 1;
  }
  std::vector<BoardShape> shapes{{users, true, true, static_cast<std::size_t>(oldChart)}};
  if (allShapes) {
    shapes.push_back({users, true, false, 0});
    shapes.push_back({users, false, true, static_cast<std::size_t>(oldChart)});
    shapes.push_back({users, false, false, 0});
    shapes.push_back({users, true, false, 0, true});
  }
  bool clean = true;
  for (const BoardShape& shape : shapes) {
    const MatrixSummary summary = runFaultMatrix(shape);
    printMatrix(summary, std::cout);
    std::cout << "\n";
    clean = clean && summary.failures.empty();
  }
  return clean ? 0 : 1;
}
