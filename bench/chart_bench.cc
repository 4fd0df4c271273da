// The chart's layout and writer for large histograms, against writing the
// same bytes with plain 512-byte write calls: the writer's own cost on top
// of the write-outs it cannot avoid.
//
//   build/<dir>/chart_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "chart/ChartLayout.h"
#include "chart/ChartWriter.h"
#include "config/AgesConfig.h"
#include "platform/Clock.h"
#include "platform/posix/PosixSystem.h"
#include "support/RunContext.h"
#include "users/AgeHistogram.h"
#include "users/UserFile.h"

namespace {

using namespace ages;

// A directory in /tmp with an empty user base, removed at exit.
struct BenchBoard {
  BenchBoard() {
    char pattern[] = "/tmp/ages-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    dir = pattern;
    // The user base file must exist before userBase.open below; O_TRUNC leaves it at zero length.
    const int fd = ::open((dir + "/users.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::close(fd);
    userBase.open(system, dir + "/users.dat");
    colours.entries = {"31", "32", "33", "34", "35", "36", "37", "32", "33", "36", "37"};
  }
  ~BenchBoard() {
    // Closed before its file is unlinked. Both files go before rmdir, which removes only an empty
    // directory; a chart that was never written just makes its unlink fail, and that result is not
    // looked at.
    userBase.close();
    ::unlink(chartPath().c_str());
    ::unlink((dir + "/users.dat").c_str());
    ::rmdir(dir.c_str());
  }
  std::string chartPath() const { return dir + "/AGES.ANS"; }

  // Members are built in this order and destroyed in reverse, so system outlives the userBase
  // opened through it, and breaks exists before context is initialised from it.
  platform::PosixSystem system;
  std::atomic<int> breaks{0};
  RunContext context{breaks};
  std::string dir;
  UserFile userBase;
  ColourTable colours;
};

BenchBoard& board() {
  // Built on the first call and shared by both benchmarks, so they write to the same chart path.
  // Its destructor runs at normal exit and removes the directory.
  static BenchBoard instance;
  return instance;
}

// A histogram of the given number of users spread evenly over ages 1 to 80,
// filled through AgeHistogram::add as a walk would (today's year 95).
const AgeHistogram& histogramOf(std::int64_t users) {
  static std::map<std::int64_t, std::unique_ptr<AgeHistogram>> made;
  // A count not seen before gets a null slot here, filled below through the reference. Later calls
  // with that count return the same histogram, so filling it is paid for once.
  std::unique_ptr<AgeHistogram>& slot = made[users];
  if (!slot) {
    slot = std::make_unique<AgeHistogram>();
    slot->start(platform::LocalDate{1, 15, 2095});
    for (std::int64_t i = 0; i < users; ++i) {
      // Ages cycle: i = 0 gives age 1, i = 79 gives age 80, and i = 80 starts again at 1. 100000
      // users therefore make 1250 of each age.
      const int age = static_cast<int>(i % 80) + 1;
      // Runs from 94 for age 1 down to 15 for age 80, so two digits are enough. The birthday is
      // 01-15, the same day and month as the start date above, so the full age has been reached.
      const int birthYear = 95 - age;
      // A length byte of 8, then eight characters: age 1 gives 01-15-94. There is no terminating
      // zero, so the view passed to add takes its size, 9 bytes, from the array.
      const char field[] = {'\x08',
                            '0',
                            '1',
                            '-',
                            '1',
                            '5',
                            '-',
                            static_cast<char>('0' + birthYear / 10),
                            static_cast<char>('0' + birthYear % 10)};
      slot->add(std::string_view(field, sizeof field));
    }
  }
  return *slot;
}

long maxResidentKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // In kilobytes on Linux. This is the process's highest resident size so far, so it never falls
  // between two calls.
  return usage.ru_maxrss;
}

// Builds the layout anew on each call, so a timed call covers layout, open, writing and close. The
// histogram is only read and can be reused.
void writeChartOnce(const AgeHistogram& histogram) {
  BenchBoard& b = board();
  const ChartLayout layout = ChartLayout::build(histogram);
  ChartWriter writer;
  writer.open(b.system, b.chartPath(),
              OpenUserBase{b.userBase.isOpen(), b.userBase.identity(), b.userBase.fullPathKey()});
  writer.writeChart(b.context, layout, "Night Owl User Age Profile", "27", b.colours);
  writer.close(ChartWriter::RunOutcome::Complete);
}

std::int64_t chartSize() {
  const int fd = ::open(board().chartPath().c_str(), O_RDONLY);
  // The offset of the end is the size in bytes. The chart must have been written before this is
  // called.
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  return size;
}

void BM_LayoutAndWriter(benchmark::State& state) {
  const AgeHistogram& histogram = histogramOf(state.range(0));
  // One untimed write first: the histogram is filled and the first write's memory is already in
  // the peak read next, so rss_growth_kB shows only what the repeated writes add.
  writeChartOnce(histogram);
  const long residentBefore = maxResidentKilobytes();
  for ([[maybe_unused]] auto _ : state) {
    writeChartOnce(histogram);
  }
  // Every iteration writes the same histogram, so the size of the last chart stands for all of
  // them.
  state.SetBytesProcessed(state.iterations() * chartSize());
  state.counters["chart_bytes"] = static_cast<double>(chartSize());
  state.counters["rss_growth_kB"] = static_cast<double>(maxResidentKilobytes() - residentBefore);
}

// The same bytes, cut and written with plain 512-byte write calls.
void BM_Plain512ByteWrites(benchmark::State& state) {
  // Makes its own chart, so this benchmark also works when a filter leaves the other one out.
  writeChartOnce(histogramOf(state.range(0)));
  const int in = ::open(board().chartPath().c_str(), O_RDONLY);
  std::vector<char> bytes(static_cast<std::size_t>(chartSize()));
  if (::read(in, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    state.SkipWithError("cannot read the chart");
    return;
  }
  ::close(in);
  for ([[maybe_unused]] auto _ : state) {
    // No O_CREAT: the chart written above is reused. Opening, cutting and closing are inside the
    // timed loop, as they are part of the cost being compared.
    const int fd = ::open(board().chartPath().c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (::ftruncate(fd, 0) != 0) {
      state.SkipWithError("cannot cut the chart");
      break;
    }
    for (std::size_t at = 0; at < bytes.size(); at += 512) {
      // The last part may be shorter: 1300 bytes go out as 512, 512 and 276.
      const std::size_t part = std::min<std::size_t>(512, bytes.size() - at);
      if (::write(fd, bytes.data() + at, part) != static_cast<ssize_t>(part)) {
        state.SkipWithError("short write");
        break;
      }
    }
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["chart_bytes"] = static_cast<double>(bytes.size());
}

// The argument is the number of users, read through state.range(0). Both benchmarks take the same
// two counts, so their rows compare charts of equal size.
BENCHMARK(BM_LayoutAndWriter)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain512ByteWrites)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

// --help says what is measured, then Google Benchmark lists its own options.
int main(int argc, char** argv) {
  // Only prints and goes on, because Initialize answers --help itself and must still see it in
  // argv.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      (void)std::fputs(
          "usage: chart_bench [Google Benchmark's options]\n"
          "Times the chart's layout and writer for histograms of 100000 and 1000000\n"
          "users (BM_LayoutAndWriter) against writing the same chart bytes with plain\n"
          "512-byte writes (BM_Plain512ByteWrites). Options of Google Benchmark:\n",
          stdout);
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  // Initialize has taken out the options it knows; whatever is left is reported and ends the run
  // with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
