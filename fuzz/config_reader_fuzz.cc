// Feeds arbitrary bytes to the ages.cfg line reader. The first byte picks
// the size of the pieces the source delivers, so line ends that straddle two
// reads are exercised; the rest is the file. Whatever the bytes, the reader
// either fills a configuration that keeps its promises or raises a RunError.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "config/AgesConfig.h"
#include "support/RunContext.h"
#include "support/RunError.h"

namespace {

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

void checkSetting(std::string_view text) {
  require(text.size() <= 32767);
  require(text.find(';') == std::string_view::npos);
  require(text.find_first_of(std::string_view("\0\r\n\x1A", 4)) == std::string_view::npos);
  require(text.empty() || text.back() != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t piece = 1 + data[0] % 17U;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t offset = 0;
  bool ended = false;
  const ages::ConfigByteSource source = [&](std::span<char> buffer) {
    require(!ended);  // nothing is read after the end was seen
    const std::size_t count = std::min({piece, buffer.size(), file.size() - offset});
    std::copy_n(file.data() + offset, count, buffer.data());
    offset += count;
    ended = count == 0;
    return count;
  };
  std::atomic<int> breaks{0};
  ages::RunContext context(breaks);
  try {
    const ages::AgesConfig config = ages::readAgesConfigFrom(context, source);
    for (const std::string_view setting : {config.boardName, config.dataDir, config.chartPath}) {
      checkSetting(setting);
    }
    for (const std::string& entry : config.colours.entries) {
      require(entry.size() == 1 || entry.size() == 2);
      require(entry.front() == '3');
      require(entry.find('\0') == std::string::npos);
      require(entry.size() == 1 || (entry[1] != '\r' && entry[1] != '\n' && entry[1] != 26));
    }
    const std::string title = ages::formTitle(config.boardName);
    require(title.size() == config.boardName.size() + 17);
    const std::string column = ages::titleColumnText(title);
    require(!column.empty() && column.find_first_not_of("0123456789") == std::string::npos);
    const std::string path = ages::formUserBasePath(config.dataDir);
    require(path.ends_with("\\users.dat"));
  } catch (const ages::RunError& error) {
    const int number = error.number();
    require(number == 5 || number == 62);
  }
  return 0;
}
