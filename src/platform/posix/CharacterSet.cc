#include "platform/posix/CharacterSet.h"

#include <langinfo.h>
#include <locale.h>

#include <cstddef>
#include <string_view>

namespace ages::platform {

namespace {

// Whether the codeset's name is UTF-8: glibc answers "UTF-8", other systems
// have spelled it in other cases or without the hyphen.
bool namesUtf8(std::string_view codeset) {
  constexpr std::string_view Utf8 = "utf8";
  std::size_t matched = 0;
  for (const char c : codeset) {
    if (c == '-') {
      continue;
    }
    const char folded = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (matched == Utf8.size() || folded != Utf8[matched]) {
      return false;
    }
    ++matched;
  }
  return matched == Utf8.size();
}

}  // namespace

bool localeCharacterSetIsUtf8() {
  // A locale object of its own, rather than setlocale, leaves the process's
  // locale alone: the letter case of file names and every other byte rule
  // of the run stay those of the "C" locale.
  const locale_t fromEnvironment = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (fromEnvironment == static_cast<locale_t>(nullptr)) {
    return false;
  }
  const char* const codeset = ::nl_langinfo_l(CODESET, fromEnvironment);
  const bool utf8 = codeset != nullptr && namesUtf8(codeset);
  ::freelocale(fromEnvironment);
  return utf8;
}

}  // namespace ages::platform
