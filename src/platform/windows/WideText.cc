#include "platform/windows/WideText.h"

#include <windows.h>

#include <climits>

namespace ages::platform {

namespace {

constexpr UINT Cp437 = 437;

int lengthOf(std::size_t size) {
  return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::wstring wideFromCp437(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  // Code page 437 gives every byte a character, so the text never grows
  // beyond one UTF-16 unit per byte.
  std::wstring wide(text.size(), L'\0');
  const int made = ::MultiByteToWideChar(Cp437, 0, text.data(), lengthOf(text.size()), wide.data(),
                                         lengthOf(wide.size()));
  wide.resize(made > 0 ? static_cast<std::size_t>(made) : 0);
  return wide;
}

std::string cp437FromWide(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  // One byte per UTF-16 unit at most: a pair of surrogates becomes one "?".
  std::string narrow(text.size(), '\0');
  const char unknown = '?';
  const int made =
      ::WideCharToMultiByte(Cp437, WC_NO_BEST_FIT_CHARS, text.data(), lengthOf(text.size()),
                            narrow.data(), lengthOf(narrow.size()), &unknown, nullptr);
  narrow.resize(made > 0 ? static_cast<std::size_t>(made) : 0);
  return narrow;
}

std::wstring longPathOf(const std::string& hostPath) {
  const std::wstring wide = wideFromCp437(hostPath);
  if (wide.empty()) {
    return {};
  }
  // The length the full path needs, then the path itself: the working
  // folder may change in between, so the second answer is checked too.
  std::wstring full(MAX_PATH, L'\0');
  bool formed = false;
  for (int attempt = 0; attempt < 3 && !formed; ++attempt) {
    const DWORD needed =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (needed == 0) {
      return {};
    }
    formed = needed < full.size();
    full.resize(needed);
  }
  if (!formed) {
    return {};
  }
  if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\")) {
    return full;  // already a long path, or a device
  }
  if (startsWith(full, L"\\\\")) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

}  // namespace ages::platform
