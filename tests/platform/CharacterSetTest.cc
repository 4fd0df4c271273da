// The terminal's character set as the environment's locale names it, taken
// in the order setlocale takes it (LC_ALL, then LC_CTYPE, then LANG; an
// empty one counts as unset), without changing the process's own locale.

#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "harness/ScopedEnvironment.h"
#include "platform/posix/CharacterSet.h"

namespace ages::platform {
namespace {

TEST(CharacterSet, IsUtf8WhereTheLocaleForCharacterTypesSaysSo) {
  const struct {
    const char* name;
    std::string all;
    std::string ctype;
    std::string lang;
    bool utf8;
  } cases[] = {
      {"nothing set", "", "", "", false},
      {"LANG", "", "", "C.UTF-8", true},
      {"LANG, spelled without the hyphen", "", "", "C.utf8", true},
      {"LC_CTYPE over LANG", "", "C.UTF-8", "C", true},
      {"LC_CTYPE of C over LANG", "", "C", "C.UTF-8", false},
      {"LC_ALL over both", "C", "C.UTF-8", "C.UTF-8", false},
      {"LC_ALL alone", "C.UTF-8", "", "", true},
      {"POSIX", "POSIX", "", "", false},
      // setlocale would fail and leave the "C" locale.
      {"a locale the system does not have", "xx_NOWHERE.UTF-8", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScopedEnvironment environment(
        {{"LC_ALL", c.all}, {"LC_CTYPE", c.ctype}, {"LANG", c.lang}});
    EXPECT_EQ(localeCharacterSetIsUtf8(), c.utf8);
    EXPECT_EQ(std::string(::setlocale(LC_CTYPE, nullptr)), "C");
  }
}

}  // namespace
}  // namespace ages::platform
