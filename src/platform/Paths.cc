#include "platform/Paths.h"

#include <limits.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/System.h"

namespace ages::platform {

namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

char foldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

std::string foldedCopy(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    c = foldAscii(c);
  }
  return folded;
}

ResolvedPath problem(PathProblem what) {
  ResolvedPath result;
  result.problem = what;
  return result;
}

// "NUL" and "CON", in any case and with or without one trailing colon, name
// the devices wherever they stand: board configurations write them that way
// for the null device and the operator's terminal.
DeviceName deviceNamed(std::string_view name) {
  if (!name.empty() && name.back() == ':') {
    name.remove_suffix(1);
  }
  if (equalIgnoringAsciiCase(name, "nul")) {
    return DeviceName::Null;
  }
  if (equalIgnoringAsciiCase(name, "con")) {
    return DeviceName::Console;
  }
  return DeviceName::None;
}

struct Listing {
  std::optional<std::string> match;
  IoFault fault = IoFault::None;  // the directory could not be listed in full
  int errorCode = 0;
};

// The entry of the directory that differs from the name only in ASCII case;
// the first in byte order when several do. A listing that cannot be opened
// or read to its end answers nothing.
Listing entryMatching(System& system, const std::string& directory, const std::string& name) {
  Listing listing;
  DirectoryListing entries = system.listDirectory(directory);
  listing.fault = entries.fault;
  listing.errorCode = entries.errorCode;
  if (listing.fault != IoFault::None) {
    return listing;
  }
  for (std::string& entryName : entries.names) {
    if (!equalIgnoringAsciiCase(entryName, name)) {
      continue;
    }
    if (!listing.match || entryName < *listing.match) {
      listing.match = std::move(entryName);
    }
  }
  return listing;
}

std::string joined(const std::string& base, const std::string& name) {
  if (base.empty()) {
    return name;
  }
  if (base.back() == '/') {
    return base + name;
  }
  return base + "/" + name;
}

// The absolute, lexically folded form of a host path: the working directory
// before a relative path, "." dropped, ".." taking away the component before
// it (never above the root), one slash between components.
std::string absoluteForm(System& system, const std::string& hostPath) {
  std::string whole = hostPath;
  if (whole.empty() || whole.front() != '/') {
    if (const std::optional<std::string> directory = system.workingDirectory()) {
      whole = *directory + "/" + whole;
    }
  }
  const bool absolute = !whole.empty() && whole.front() == '/';
  std::vector<std::string_view> kept;
  std::string_view rest(whole);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string form = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) {
      form += '/';
    }
    form += kept[i];
  }
  return form;
}

}  // namespace

ResolvedPath resolvePathText(System& system, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return problem(PathProblem::BadName);
  }

  std::string_view rest = text;
  if (rest.size() >= 2 && rest[1] == ':') {
    const char drive = rest[0];
    const bool isLetter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
    if (isLetter) {
      if (drive != 'C' && drive != 'c') {
        return problem(PathProblem::NoSuchDrive);
      }
      rest.remove_prefix(2);
    }
  }

  if (rest.empty() || isSeparator(rest.back())) {
    return problem(PathProblem::BadName);
  }
  const bool absolute = isSeparator(rest.front());

  std::vector<std::string> components;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) {
      ++end;
    }
    if (end > 0) {
      components.emplace_back(rest.substr(0, end));
    }
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  for (const std::string& component : components) {
    if (component.find_first_of("*?") != std::string::npos) {
      return problem(PathProblem::BadName);
    }
    if (component.size() > NAME_MAX) {
      return problem(PathProblem::BadName);
    }
  }

  ResolvedPath result;
  result.device = deviceNamed(components.back());
  if (result.device != DeviceName::None) {
    result.hostPath = result.device == DeviceName::Null ? "/dev/null" : "/dev/tty";
    result.fullPath = result.hostPath;
    result.fullKey = result.hostPath;
    return result;
  }

  // Once a component is missing, nothing below it can exist: the rest is
  // taken as spelled. So it is once the system will not say whether a
  // component exists; the open then reports why.
  std::string built = absolute ? "/" : "";
  bool lookUp = true;
  for (const std::string& component : components) {
    std::string next = joined(built, component);
    if (lookUp && component != "." && component != "..") {
      switch (system.presenceAsSpelled(next)) {
        case PathPresence::Exists:
          break;
        case PathPresence::Unknown:
          lookUp = false;
          break;
        case PathPresence::Missing: {
          const std::string folder = built.empty() ? std::string(".") : built;
          const Listing listing = entryMatching(system, folder, component);
          if (listing.fault != IoFault::None) {
            ResolvedPath unlisted = problem(PathProblem::Unlisted);
            unlisted.listingFault = listing.fault;
            unlisted.listingErrorCode = listing.errorCode;
            unlisted.unlistedFolder = absoluteForm(system, folder);
            unlisted.unlistedName = component;
            return unlisted;
          }
          if (listing.match) {
            next = joined(built, *listing.match);
          } else {
            lookUp = false;
          }
          break;
        }
      }
    }
    built = std::move(next);
  }
  if (built.size() >= PATH_MAX) {
    return problem(PathProblem::BadName);
  }

  result.hostPath = built;
  result.fullPath = absoluteForm(system, built);
  result.fullKey = foldedCopy(result.fullPath);
  return result;
}

}  // namespace ages::platform
