#include "support/PathText.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/System.h"

namespace ages {

namespace {

using platform::FileNameConventions;
using platform::IoFault;

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

bool isAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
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

// A path text taken apart: what stands before its first component, and the
// components themselves, empty ones dropped.
struct SpelledPath {
  std::string root;  // "", the separator, or a drive the system knows, with or without it
  std::vector<std::string> components;
};

// Takes a leading drive letter and its colon off the text. A system without
// drives of its own has the one drive C, the root of its file tree; on a
// system with drives the drive stays part of the path, and the system tells
// whether it exists.
PathProblem takeDrive(std::string_view& rest, const FileNameConventions& conventions,
                      SpelledPath& spelled) {
  if (rest.size() < 2 || rest[1] != ':' || !isAsciiLetter(rest[0])) {
    return PathProblem::None;
  }
  if (conventions.driveLetters) {
    spelled.root = {rest[0], rest[1]};
  } else if (rest[0] != 'C' && rest[0] != 'c') {
    return PathProblem::NoSuchDrive;
  }
  rest.remove_prefix(2);
  return PathProblem::None;
}

// Whether the text begins with two separators: on a system with drives,
// the share of a server ("\\server\share\..."), as boards on a file
// server name their files.
bool startsAtAShare(std::string_view text, const FileNameConventions& conventions) {
  return conventions.driveLetters && text.size() >= 2 && isSeparator(text[0]) &&
         isSeparator(text[1]);
}

// Splits the rest of the text at every backslash and slash. A text that
// ends in a separator names no file; a wildcard or a name longer than the
// system takes is a bad name, and so is a server's share with no file on
// it.
PathProblem takeComponents(std::string_view rest, const FileNameConventions& conventions,
                           SpelledPath& spelled) {
  if (rest.empty() || isSeparator(rest.back())) {
    return PathProblem::BadName;
  }
  const bool onAShare = spelled.root.empty() && startsAtAShare(rest, conventions);
  if (onAShare) {
    spelled.root = {conventions.separator, conventions.separator};
  } else if (isSeparator(rest.front())) {
    spelled.root += conventions.separator;
  }
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) {
      ++end;
    }
    if (end > 0) {
      spelled.components.emplace_back(rest.substr(0, end));
    }
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  if (onAShare && spelled.components.size() < 3) {
    return PathProblem::BadName;
  }
  for (const std::string& component : spelled.components) {
    if (component.find_first_of("*?") != std::string::npos ||
        component.size() > conventions.longestName) {
      return PathProblem::BadName;
    }
  }
  return PathProblem::None;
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

ResolvedPath deviceResolution(DeviceName device, const FileNameConventions& conventions) {
  ResolvedPath result;
  result.device = device;
  result.hostPath =
      device == DeviceName::Null ? conventions.nullDevicePath : conventions.terminalPath;
  result.fullPath = result.hostPath;
  result.fullKey = result.hostPath;
  return result;
}

std::string joined(const std::string& base, const std::string& name, char separator) {
  if (base.empty()) {
    return name;
  }
  return base + separator + name;
}

// The components as spelled, after the root: what a system that finds names
// whatever their case is handed.
std::string spelledHostPath(const SpelledPath& spelled, char separator) {
  std::string rest;
  for (const std::string& component : spelled.components) {
    rest = joined(rest, component, separator);
  }
  return spelled.root + rest;
}

struct Listing {
  std::optional<std::string> match;
  IoFault fault = IoFault::None;  // the directory could not be listed in full
  int errorCode = 0;
};

// The entry of the directory that differs from the name only in ASCII case;
// the first in byte order when several do. A listing that cannot be opened
// or read to its end answers nothing.
Listing entryMatching(platform::System& system, const std::string& directory,
                      const std::string& name) {
  Listing listing;
  platform::DirectoryListing entries = system.listDirectory(directory);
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

bool startsAtARoot(std::string_view path, const FileNameConventions& conventions) {
  if (!path.empty() && (path.front() == '/' || path.front() == conventions.separator)) {
    return true;
  }
  // A path on a drive of its own is taken as the system reads it.
  return conventions.driveLetters && path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0]);
}

// The root an absolute path starts with, in the system's form: a drive
// with its separator, a server's share ("\\server\share\") or the
// separator; "" for a drive's relative path or a relative one. The root is
// taken off the path.
std::string takeRoot(std::string_view& rest, const FileNameConventions& conventions) {
  const char separator = conventions.separator;
  std::string root;
  if (startsAtAShare(rest, conventions)) {
    root = {separator, separator};
    rest.remove_prefix(2);
    for (int part = 0; part < 2 && !rest.empty(); ++part) {
      const std::size_t end = std::min(rest.find_first_of("\\/"), rest.size());
      root.append(rest.substr(0, end));
      root += separator;
      rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    return root;
  }
  if (conventions.driveLetters && rest.size() >= 2 && rest[1] == ':' && isAsciiLetter(rest[0])) {
    root = {rest[0], rest[1]};
    rest.remove_prefix(2);
  }
  if (!rest.empty() && (rest.front() == '/' || rest.front() == separator)) {
    root += separator;
    rest.remove_prefix(1);
  }
  return root;
}

// The working folder's drive ("C:") or server share ("\\server\share"),
// which a path rooted without a drive is on; "" when it has neither.
std::string workingRoot(platform::System& system, const FileNameConventions& conventions) {
  const std::optional<std::string> directory = system.workingDirectory();
  if (!directory) {
    return {};
  }
  std::string_view rest(*directory);
  std::string root = takeRoot(rest, conventions);
  if (root.size() >= 2 && root[1] == ':') {
    return root.substr(0, 2);
  }
  if (startsAtAShare(root, conventions)) {
    root.pop_back();  // the separator after the share
    return root;
  }
  return {};
}

// The absolute, lexically folded form of a host path: the working directory
// before a relative path, the working folder's drive before a path rooted
// without one, "." dropped, ".." taking away the component before it (never
// above the root, nor above a server's share), one separator between
// components.
std::string absoluteForm(platform::System& system, const std::string& hostPath,
                         const FileNameConventions& conventions) {
  const char separator = conventions.separator;
  std::string whole = hostPath;
  if (!startsAtARoot(whole, conventions)) {
    if (const std::optional<std::string> directory = system.workingDirectory()) {
      whole = *directory + separator + whole;
    }
  } else if (conventions.driveLetters && isSeparator(whole.front()) &&
             !startsAtAShare(whole, conventions)) {
    whole = workingRoot(system, conventions) + whole;
  }
  std::string_view rest(whole);
  std::string form = takeRoot(rest, conventions);
  const bool absolute = !form.empty();
  const std::string separators{'/', separator};
  std::vector<std::string_view> kept;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(separators);
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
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
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) {
      form += separator;
    }
    form += kept[i];
  }
  return form;
}

// Finds each component in its folder as spelled or, when it is missing so,
// in another letter case. Once a component is missing, nothing below it can
// exist: the rest is taken as spelled. So it is once the system will not
// say whether a component exists; the open then reports why. A folder that
// cannot be listed where a component is missing ends the look-up.
ResolvedPath lookUpLetterCase(platform::System& system, const SpelledPath& spelled,
                              const FileNameConventions& conventions) {
  std::string rest;  // the components found so far, after the root
  bool lookUp = true;
  for (const std::string& component : spelled.components) {
    std::string next = joined(rest, component, conventions.separator);
    if (lookUp && component != "." && component != "..") {
      switch (system.presenceAsSpelled(spelled.root + next)) {
        case platform::PathPresence::Exists:
          break;
        case platform::PathPresence::Unknown:
          lookUp = false;
          break;
        case platform::PathPresence::Missing: {
          const std::string folder = rest.empty()
                                         ? (spelled.root.empty() ? std::string(".") : spelled.root)
                                         : spelled.root + rest;
          const Listing listing = entryMatching(system, folder, component);
          if (listing.fault != IoFault::None) {
            ResolvedPath unlisted = problem(PathProblem::Unlisted);
            unlisted.listingFault = listing.fault;
            unlisted.listingErrorCode = listing.errorCode;
            unlisted.unlistedFolder = absoluteForm(system, folder, conventions);
            unlisted.unlistedName = component;
            return unlisted;
          }
          if (listing.match) {
            next = joined(rest, *listing.match, conventions.separator);
          } else {
            lookUp = false;
          }
          break;
        }
      }
    }
    rest = std::move(next);
  }
  ResolvedPath found;
  found.hostPath = spelled.root + rest;
  return found;
}

}  // namespace

ResolvedPath resolvePathText(platform::System& system, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return problem(PathProblem::BadName);
  }
  const FileNameConventions conventions = system.fileNameConventions();
  SpelledPath spelled;
  std::string_view rest = text;
  if (const PathProblem drive = takeDrive(rest, conventions, spelled); drive != PathProblem::None) {
    return problem(drive);
  }
  if (const PathProblem parts = takeComponents(rest, conventions, spelled);
      parts != PathProblem::None) {
    return problem(parts);
  }
  if (!conventions.deviceNames) {
    if (const DeviceName device = deviceNamed(spelled.components.back());
        device != DeviceName::None) {
      return deviceResolution(device, conventions);
    }
  }
  ResolvedPath result;
  if (conventions.caseBlindNames) {
    result.hostPath = spelledHostPath(spelled, conventions.separator);
  } else {
    result = lookUpLetterCase(system, spelled, conventions);
    if (result.problem != PathProblem::None) {
      return result;
    }
  }
  if (result.hostPath.size() > conventions.longestPath) {
    return problem(PathProblem::BadName);
  }
  result.fullPath = absoluteForm(system, result.hostPath, conventions);
  result.fullKey = foldedCopy(result.fullPath);
  return result;
}

}  // namespace ages
