/*
 * Keeps a file tree as numbered nodes and answers file, stream and key calls from it. walk() turns
 * a path into a node or the reason it stopped, and layout calls, opens and queries build on that
 * answer. An open adds an entry with its position and lock to a table keyed by descriptor, where
 * reads, writes, cuts and locks find it again; stream handles share the table but hold no node.
 * Bytes and length belong to the node, so two opens of one file see each other's writes. Layout
 * calls that cannot be carried out throw std::invalid_argument, while the run's calls report a
 * fault.
 */
#include "harness/MemorySystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>
#include <utility>

namespace ages::test {

namespace {

using platform::IoFault;

// How many symbolic links one path may pass through before it counts as a
// loop.
constexpr int LinkHops = 40;

// The lowest descriptor a file gets: 0 to 2 are the standard streams.
constexpr int FirstDescriptor = 3;

// Splits at slashes and drops empty parts, so "//a/b/" gives "a" and "b". A trailing slash
// therefore leaves no trace, and "/" gives no parts at all.
std::deque<std::string> componentsOf(std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) {
      parts.emplace_back(part);
    }
    // Without the npos case, slash + 1 would wrap to 0 and the loop would take the same last part
    // forever.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return parts;
}

// The absolute form of a path: "." dropped and ".." taking away the name
// before it, never above the root.
std::string absoluteForm(const std::string& workingFolder, const std::string& path) {
  // Works on the text alone and looks nothing up in the tree: "../c" from "/a/b" becomes "/a/c".
  const std::string whole =
      !path.empty() && path.front() == '/' ? path : workingFolder + "/" + path;
  std::vector<std::string> kept;
  for (std::string& part : componentsOf(whole)) {
    if (part == "..") {
      if (!kept.empty()) {
        kept.pop_back();
      }
    } else if (part != ".") {
      kept.push_back(std::move(part));
    }
  }
  std::string form;
  for (const std::string& part : kept) {
    form += "/" + part;
  }
  return form.empty() ? "/" : form;
}

}  // namespace

// The root must exist first, since placeNode walks from root_ to make /dev. One local Node serves
// for all three devices because placeNode takes it by value, so each name gets a node and an id of
// its own.
MemorySystem::MemorySystem() {
  Node root;
  root.kind = Kind::Folder;
  root_ = addNode(root);
  Node device;
  device.kind = Kind::NullDevice;
  placeNode("/dev/null", device);
  device.kind = Kind::FullDevice;
  placeNode("/dev/full", device);
  device.kind = Kind::Terminal;
  placeNode("/dev/tty", device);
}

// Ids start at 1 and are not reused, so 0 stands for no node. Nodes are not erased either: a file
// whose name is given to another node stays readable through handles already open and through its
// other hard links.
MemorySystem::NodeId MemorySystem::addNode(Node made) {
  const NodeId id = nextNode_++;
  nodes_.emplace(id, std::move(made));
  return id;
}

// Compares names byte for byte, which is what makes letter case matter.
std::optional<MemorySystem::NodeId> MemorySystem::entryOf(NodeId folder,
                                                          std::string_view name) const {
  for (const auto& [entryName, id] : node(folder).entries) {
    if (entryName == name) {
      return id;
    }
  }
  return std::nullopt;
}

// Resolves a path one name at a time. `rest` holds the names still to come and `folders` the chain
// from the root to the current folder, so ".." is a pop and cannot climb above the root. With
// followFinal false, a link in the last place is itself the result; links before it are followed
// in either case.
MemorySystem::Walk MemorySystem::walk(const std::string& path, bool followFinal) const {
  Walk found;
  if (path.empty()) {
    found.stop = Stop::Missing;
    return found;
  }
  std::deque<std::string> rest =
      componentsOf(path.front() == '/' ? path : workingFolder_ + "/" + path);
  std::vector<NodeId> folders{root_};
  int hops = 0;
  while (!rest.empty()) {
    std::string name = std::move(rest.front());
    rest.pop_front();
    const bool last = rest.empty();
    const NodeId folder = folders.back();
    // Checked before the name is looked at, so even "." and ".." need search permission on the
    // folder they are used in.
    if (!node(folder).permissions.search) {
      found.stop = Stop::NoSearch;
      return found;
    }
    if (name == "." || name == "..") {
      if (name == ".." && folders.size() > 1) {
        folders.pop_back();
      }
      continue;
    }
    const std::optional<NodeId> child = entryOf(folder, name);
    if (!child) {
      // The two stops must stay apart: FinalMissing means the folder is there and the name could
      // be made in it, and parent and name say where. Missing means that a folder on the way is
      // absent.
      found.stop = last ? Stop::FinalMissing : Stop::Missing;
      found.parent = folder;
      found.name = std::move(name);
      return found;
    }
    const Node& entry = node(*child);
    if (entry.kind == Kind::Link && (!last || followFinal)) {
      // The count covers the whole path, not one link: 40 links pass and the 41st ends the walk.
      // This is what stops a link that leads to itself.
      if (++hops > LinkHops) {
        found.stop = Stop::Loop;
        return found;
      }
      std::deque<std::string> target = componentsOf(entry.bytes);
      // The target's names go in front of the remaining ones. With "/a/l/x" and l pointing to
      // "b/c", the walk goes on with b, c, x from /a, because `folders` still ends at the folder
      // holding the link. An absolute target starts again from the root.
      rest.insert(rest.begin(), target.begin(), target.end());
      if (!entry.bytes.empty() && entry.bytes.front() == '/') {
        folders.assign(1, root_);
      }
      continue;
    }
    if (last) {
      found.node = *child;
      found.parent = folder;
      found.name = std::move(name);
      return found;
    }
    if (entry.kind != Kind::Folder) {
      found.stop = Stop::NotFolder;
      return found;
    }
    folders.push_back(*child);
  }
  // Reached when the path names no last entry, as with "/" or a path ending in "." or "..": the
  // result is the current folder, with an empty name. The root counts as its own parent.
  found.node = folders.back();
  found.parent = folders.size() > 1 ? folders[folders.size() - 2] : root_;
  return found;
}

// A missing last name and a missing folder above it give different faults. A file used as a folder
// and a loop of links count as a missing directory too.
IoFault MemorySystem::openFault(const Walk& found) {
  switch (found.stop) {
    case Stop::Found:
      return IoFault::None;
    case Stop::FinalMissing:
      return IoFault::FileMissing;
    case Stop::NoSearch:
      return IoFault::Refused;
    case Stop::Missing:
    case Stop::NotFolder:
    case Stop::Loop:
      break;
  }
  return IoFault::DirectoryMissing;
}

// The folder part keeps its slash, so "/x" is placed in "/" and not in an empty path;
// "logs/run.txt" splits into "logs/" and "run.txt". A path ending in a slash has no name and
// throws.
MemorySystem::NodeId MemorySystem::placeNode(const std::string& path, Node made) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty() || name == "." || name == "..") {
    throw std::invalid_argument("no name to place: " + path);
  }
  makeFolder(folder);
  const Walk holder = walk(folder, true);
  if (holder.stop != Stop::Found || node(holder.node).kind != Kind::Folder) {
    throw std::invalid_argument("no folder for " + path);
  }
  const NodeId id = addNode(std::move(made));
  auto& entries = node(holder.node).entries;
  const auto same = std::find_if(entries.begin(), entries.end(),
                                 [&name](const auto& entry) { return entry.first == name; });
  if (same != entries.end()) {
    // An existing name is pointed at the new node, whatever kind it had before, and keeps its
    // place in the listing order. The old node is not changed, so other hard links to it keep the
    // old contents.
    same->second = id;
  } else {
    entries.emplace_back(name, id);
  }
  return id;
}

// Walks each longer prefix in turn, for "logs/a" first "logs/" and then "logs/a/", and adds what
// is missing. Folders that exist are left alone, so repeating the call does no harm; a file in the
// way throws. Write permission is not asked for, since this lays out the tree and is not a step of
// a run.
void MemorySystem::makeFolder(const std::string& path) {
  std::string prefix = !path.empty() && path.front() == '/' ? "/" : "";
  for (const std::string& part : componentsOf(path)) {
    prefix += part + "/";
    const Walk found = walk(prefix, true);
    if (found.stop == Stop::Found && node(found.node).kind == Kind::Folder) {
      continue;
    }
    if (found.stop != Stop::FinalMissing) {
      throw std::invalid_argument("cannot make folder " + prefix);
    }
    Node folder;
    folder.kind = Kind::Folder;
    const NodeId id = addNode(folder);
    // The parent and name come from the walk and not from the prefix. Where the prefix ends in a
    // link to a missing name, the folder is made at the link's target.
    node(found.parent).entries.emplace_back(found.name, id);
  }
}

// A regular file is rewritten in place, so its permissions, its hard links and the handles open on
// it stay with it. Otherwise a new node takes the name, which also replaces a link whose target is
// missing.
void MemorySystem::writeFile(const std::string& path, std::string_view bytes) {
  const Walk found = walk(path, true);
  if (found.stop == Stop::Found && node(found.node).kind == Kind::Regular) {
    Node& file = node(found.node);
    file.bytes.assign(bytes);
    file.size = bytes.size();
    return;
  }
  Node file;
  file.bytes.assign(bytes);
  file.size = bytes.size();
  placeNode(path, std::move(file));
}

// Only the length is set and no bytes are stored, so whatever reads a node must supply zero bytes
// from bytes.size() up to size. An existing file at the path gets a new node here, unlike in
// writeFile.
void MemorySystem::writeSparseFile(const std::string& path, std::uint64_t size) {
  Node file;
  file.size = size;
  placeNode(path, std::move(file));
}

// The target is kept as text and not checked. It is resolved each time a walk passes the link, so
// it may name something made later.
void MemorySystem::makeSymbolicLink(const std::string& path, const std::string& target) {
  Node link;
  link.kind = Kind::Link;
  link.bytes = target;
  placeNode(path, std::move(link));
}

// Both names hold the same node id, which is how they come to share bytes, permissions, identity
// and locks. Folders are refused, which keeps the tree free of cycles for listBelow. Unlike
// placeNode, this needs the new name to be free and its folder to exist.
void MemorySystem::makeHardLink(const std::string& path, const std::string& existing) {
  const Walk found = walk(existing, false);
  if (found.stop != Stop::Found || node(found.node).kind == Kind::Folder) {
    throw std::invalid_argument("no file to link: " + existing);
  }
  const Walk holder = walk(path, false);
  if (holder.stop != Stop::FinalMissing) {
    throw std::invalid_argument("cannot link at " + path);
  }
  node(holder.parent).entries.emplace_back(holder.name, found.node);
}

void MemorySystem::makeFifo(const std::string& path) {
  Node fifo;
  fifo.kind = Kind::Fifo;
  placeNode(path, std::move(fifo));
}

// Follows links and changes the node, so the permissions hold under each of its hard links.
// Handles already open keep the access they were given when opened.
void MemorySystem::setPermissions(const std::string& path, Permissions permissions) {
  const Walk found = walk(path, true);
  if (found.stop != Stop::Found) {
    throw std::invalid_argument("nothing at " + path);
  }
  node(found.node).permissions = permissions;
}

void MemorySystem::changeWorkingFolder(const std::string& path) {
  const Walk found = walk(path, true);
  if (found.stop != Stop::Found || node(found.node).kind != Kind::Folder) {
    throw std::invalid_argument("no folder at " + path);
  }
  // The folder is remembered as text, not as a node. Each relative path is therefore walked from
  // the root again, and losing search permission on a folder above makes relative paths fail too.
  workingFolder_ = absoluteForm(workingFolder_, path);
}

std::optional<std::string> MemorySystem::fileContents(const std::string& path) const {
  const Walk found = walk(path, true);
  if (found.stop != Stop::Found || node(found.node).kind != Kind::Regular) {
    return std::nullopt;
  }
  const Node& file = node(found.node);
  std::string bytes = file.bytes;
  // For a regular file, size is never below bytes.size(), so this only adds the zero bytes that
  // are not stored. A large sparse file takes its full length in memory here.
  bytes.resize(static_cast<std::size_t>(file.size), '\0');
  return bytes;
}

std::optional<std::uint64_t> MemorySystem::fileSize(const std::string& path) const {
  const Walk found = walk(path, true);
  if (found.stop != Stop::Found || node(found.node).kind != Kind::Regular) {
    return std::nullopt;
  }
  return node(found.node).size;
}

// The last name is not followed, so a link counts as existing even when its target is missing. A
// path that cannot be reached, for want of search permission for example, answers false.
bool MemorySystem::exists(const std::string& path) const {
  return walk(path, false).stop == Stop::Found;
}

std::vector<std::string> MemorySystem::namesIn(const std::string& folder) const {
  const Walk found = walk(folder, true);
  std::vector<std::string> names;
  if (found.stop == Stop::Found) {
    for (const auto& entry : node(found.node).entries) {
      names.push_back(entry.first);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Goes down into folders but records links without following them, so the recursion ends even when
// a link points back up. Permissions are not consulted. Starting from an empty path gives names
// such as "/dev/null", and sparse files are written out at full length.
void MemorySystem::listBelow(NodeId folder, const std::string& path,
                             std::map<std::string, Entry>& into) const {
  for (const auto& [name, id] : node(folder).entries) {
    std::string at = path;
    at += '/';
    at += name;
    const Node& entry = node(id);
    Entry& seen = into[at];
    switch (entry.kind) {
      case Kind::Regular:
        seen.bytes = entry.bytes;
        seen.bytes.resize(static_cast<std::size_t>(entry.size), '\0');
        break;
      case Kind::Folder:
        seen.kind = 'd';
        listBelow(id, at, into);
        break;
      case Kind::Link:
        seen.kind = 'l';
        seen.bytes = entry.bytes;
        break;
      case Kind::Fifo:
        seen.kind = 'p';
        break;
      case Kind::NullDevice:
      case Kind::FullDevice:
      case Kind::Terminal:
        seen.kind = 'c';
        break;
    }
  }
}

std::map<std::string, MemorySystem::Entry> MemorySystem::snapshot() const {
  std::map<std::string, Entry> entries;
  listBelow(root_, "", entries);
  return entries;
}

void MemorySystem::setStandardStreamsAreTerminals(bool input, bool output) {
  inputIsTerminal_ = input;
  outputIsTerminal_ = output;
}

// An empty marker turns the request off. Output captured before this call does not set it off by
// itself; capture looks for a match that ends in newly written bytes.
void MemorySystem::requestBreakWhenOutputHolds(std::string marker, int signal) {
  breakMarker_ = std::move(marker);
  breakSignal_ = signal;
}

// The first part is the same for all nodes, so the node id alone tells files apart, and hard links
// compare equal.
platform::FileIdentity MemorySystem::identityOf(NodeId id) const {
  return {1, id};
}

// Gives the lowest free number, as POSIX does, so a closed descriptor's number is handed out
// again. Files and streams draw from the same numbers.
int MemorySystem::freeDescriptor() const {
  int descriptor = FirstDescriptor;
  while (open_.count(descriptor) != 0) {
    ++descriptor;
  }
  return descriptor;
}

// Checks nothing itself: the callers must have settled kind and permissions. The position starts
// at 0 and belongs to this open, so two opens of one file move independently.
platform::OpenResult MemorySystem::opened(NodeId id, bool reading, bool writing, bool created) {
  const int descriptor = freeDescriptor();
  open_.emplace(descriptor, OpenFile{id, reading, writing, 0});
  platform::OpenResult result;
  result.created = created;
  const Kind kind = node(id).kind;
  result.isCharacterDevice =
      kind == Kind::NullDevice || kind == Kind::FullDevice || kind == Kind::Terminal;
  result.isFifo = kind == Kind::Fifo;
  const bool stream = result.isCharacterDevice || result.isFifo;
  result.file = handOut(descriptor, stream ? platform::Endpoint::Stream : platform::Endpoint::File);
  result.isRegularFile = kind == Kind::Regular;
  result.identity = identityOf(id);
  return result;
}

platform::OpenResult MemorySystem::openForReading(const std::string& hostPath) {
  const Walk found = walk(hostPath, true);
  platform::OpenResult refused;
  refused.fault = openFault(found);
  if (refused.fault != IoFault::None) {
    return refused;
  }
  const Node& file = node(found.node);
  if (file.kind == Kind::Folder || !file.permissions.read) {
    refused.fault = IoFault::Refused;
    return refused;
  }
  // Reading the terminal's name fails even when the process has a controlling terminal; that
  // setting matters for opens for writing. A FIFO does open here, and readNext then reports its
  // end at once.
  if (file.kind == Kind::Terminal) {
    refused.fault = IoFault::NoDevice;  // no controlling terminal
    return refused;
  }
  return opened(found.node, true, false, false);
}

// Opens for reading or for writing, not both, and creates a missing file in either case. Existing
// contents are kept: emptying the file is left to cutToEmpty.
platform::OpenResult MemorySystem::openOrCreate(const std::string& hostPath, bool reading) {
  const Walk found = walk(hostPath, true);
  platform::OpenResult refused;
  if (found.stop == Stop::FinalMissing) {
    // Making a name needs write permission on the folder; search permission was already checked by
    // the walk. For a link to a missing name, parent and name are those of the target, so the file
    // is created there.
    if (!node(found.parent).permissions.write) {
      refused.fault = IoFault::Refused;
      return refused;
    }
    const NodeId id = addNode(Node{});
    node(found.parent).entries.emplace_back(found.name, id);
    return opened(id, reading, !reading, true);
  }
  refused.fault = openFault(found);
  if (refused.fault != IoFault::None) {
    return refused;
  }
  const Node& file = node(found.node);
  if (file.kind == Kind::Folder) {
    refused.fault = IoFault::Refused;
    return refused;
  }
  // Must come before the next test, which refuses the terminal in the remaining cases. The handle
  // is on a stream and not on the node, so writes reach terminalWrites_ and the result carries no
  // node's identity.
  if (file.kind == Kind::Terminal && !reading && controllingTerminal_) {
    // The controlling terminal by its name: a character device whose writes
    // are kept with the terminal's.
    platform::OpenResult terminal;
    terminal.file = handOutStream(Stream::Terminal);
    terminal.isCharacterDevice = true;
    return terminal;
  }
  if (file.kind == Kind::Terminal || (!reading && file.kind == Kind::Fifo)) {
    // No controlling terminal; no reader ever opens the FIFO's other end.
    refused.fault = IoFault::NoDevice;
    return refused;
  }
  const bool allowed = reading ? file.permissions.read : file.permissions.write;
  if (allowed) {
    return opened(found.node, reading, !reading, false);
  }
  refused.fault = IoFault::Refused;
  if (reading && file.permissions.write) {
    // Reading refused, writing allowed: said, and never opened for writing.
    refused.writableWhenRefused = true;
    // A terminal has already returned above, so these are the two device kinds that can still get
    // here.
    refused.isCharacterDevice = file.kind == Kind::NullDevice || file.kind == Kind::FullDevice;
    refused.identity = identityOf(found.node);
  }
  return refused;
}

platform::OpenResult MemorySystem::openOrCreateForReading(const std::string& hostPath) {
  return openOrCreate(hostPath, true);
}

platform::OpenResult MemorySystem::openOrCreateForWriting(const std::string& hostPath) {
  return openOrCreate(hostPath, false);
}

// Stream handles give null like closed ones, because their node is 0 and looking that up would
// throw. The pointer stays valid while other files are opened and closed, as std::map does not
// move its entries.
MemorySystem::OpenFile* MemorySystem::openFile(const platform::FileHandle& file) {
  const auto it = open_.find(descriptorOf(file));
  return it == open_.end() || it->second.stream != Stream::None ? nullptr : &it->second;
}

MemorySystem::Stream MemorySystem::streamOf(const platform::FileHandle& handle) const {
  const auto it = open_.find(descriptorOf(handle));
  return it == open_.end() ? Stream::None : it->second.stream;
}

// Leaves the open's position alone. The end of a file is a count of 0 with no fault, so a caller
// must look at both.
platform::TransferResult MemorySystem::readAt(const platform::FileHandle& file,
                                              std::span<char> buffer, std::uint64_t offset) {
  platform::TransferResult result;
  const OpenFile* const open = openFile(file);
  if (open == nullptr || !open->reading) {
    result.fault = IoFault::Refused;
    return result;
  }
  const Node& read = node(open->node);
  switch (read.kind) {
    case Kind::Fifo:
    case Kind::Terminal:
      result.fault = IoFault::Unpositionable;
      return result;
    case Kind::NullDevice:
      return result;
    case Kind::FullDevice:
      std::fill(buffer.begin(), buffer.end(), '\0');
      result.count = buffer.size();
      return result;
    case Kind::Regular:
      break;
    case Kind::Folder:
    case Kind::Link:
      result.fault = IoFault::Refused;
      return result;
  }
  // Offsets past the signed 64-bit range are refused before the length is compared; otherwise they
  // would pass as an ordinary end of file.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    result.fault = IoFault::BadOffset;
    return result;
  }
  if (offset >= read.size) {
    return result;
  }
  result.count =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), read.size - offset));
  // Splits the answer into stored bytes and implied zeros. With 4 bytes stored, a size of 10, a
  // buffer of 8 and offset 2, count is 8, stored is 2 and the last 6 are filled with zeros.
  const std::uint64_t stored =
      offset < read.bytes.size() ? std::min<std::uint64_t>(result.count, read.bytes.size() - offset)
                                 : 0;
  // The test also keeps data() + offset from being formed when the offset lies beyond the stored
  // bytes.
  if (stored > 0) {
    std::memcpy(buffer.data(), read.bytes.data() + offset, static_cast<std::size_t>(stored));
  }
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(stored),
            buffer.begin() + static_cast<std::ptrdiff_t>(result.count), '\0');
  return result;
}

platform::TransferResult MemorySystem::readNext(const platform::FileHandle& file,
                                                std::span<char> buffer) {
  OpenFile* const open = openFile(file);
  // Handled before readAt, which would answer that a FIFO cannot be positioned.
  if (open != nullptr && open->reading && node(open->node).kind == Kind::Fifo) {
    return {};  // no writer: the end at once
  }
  platform::TransferResult result = open == nullptr ? platform::TransferResult{0, IoFault::Refused}
                                                    : readAt(file, buffer, open->position);
  if (open != nullptr) {
    // Moves by what was read, so a failed read, whose count is 0, leaves the position where it
    // was.
    open->position += result.count;
  }
  return result;
}

platform::TransferResult MemorySystem::writeAll(const platform::FileHandle& file,
                                                std::span<const char> bytes,
                                                std::chrono::milliseconds /*waitAfterBreak*/) {
  // The controlling terminal is the one stream accepted here. A handle on standard output gets a
  // null open file and is refused by writeTo; its bytes go through writeToStream.
  if (streamOf(file) == Stream::Terminal) {
    terminalWrites_.emplace_back(bytes.data(), bytes.size());
    return {.count = bytes.size()};
  }
  return writeTo(openFile(file), bytes);
}

// Writes at the open's position and moves it. A fault can come with a count above 0, so the count
// tells how much was stored.
platform::TransferResult MemorySystem::writeTo(OpenFile* open, std::span<const char> bytes) {
  platform::TransferResult result;
  if (open == nullptr || !open->writing) {
    result.fault = IoFault::Refused;
    return result;
  }
  Node& written = node(open->node);
  switch (written.kind) {
    case Kind::NullDevice:
      result.count = bytes.size();
      return result;
    case Kind::FullDevice:
      result.fault = IoFault::NoSpace;
      return result;
    case Kind::Regular:
      break;
    case Kind::Terminal:
    case Kind::Fifo:
    case Kind::Folder:
    case Kind::Link:
      result.fault = IoFault::Refused;
      return result;
  }
  std::uint64_t room = bytes.size();
  if (fileSizeLimit_) {
    // With a limit of 100, a position of 90 and 25 bytes to write, room is 10: ten bytes are
    // stored, the fault is TooLarge and the position becomes 100. The next write then stores
    // nothing. The test for a position past the limit keeps the subtraction from wrapping.
    room = open->position < *fileSizeLimit_ ? *fileSizeLimit_ - open->position : 0;
  }
  result.count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), room));
  if (result.count < bytes.size()) {
    result.fault = IoFault::TooLarge;
  }
  const std::uint64_t end = open->position + result.count;
  // The position can lie past the stored bytes after a cut, which does not move it. If 50 bytes
  // were written and the file cut, a write of 10 leaves 50 zeros before them and a size of 60.
  if (written.bytes.size() < end) {
    written.bytes.resize(static_cast<std::size_t>(end), '\0');
  }
  std::copy_n(bytes.data(), result.count,
              written.bytes.begin() + static_cast<std::ptrdiff_t>(open->position));
  // Overwriting the front of a longer file must not shorten it, and a sparse file keeps its
  // unstored tail.
  written.size = std::max(written.size, end);
  open->position = end;
  return result;
}

// Empties the node, so every open of the file sees it at length 0. Positions and locks are not
// touched.
IoFault MemorySystem::cutToEmpty(const platform::FileHandle& file) {
  const OpenFile* const open = openFile(file);
  if (open == nullptr || !open->writing || node(open->node).kind != Kind::Regular) {
    return IoFault::BadOffset;
  }
  Node& cut = node(open->node);
  cut.bytes.clear();
  cut.size = 0;
  return IoFault::None;
}

platform::RoomAnswer MemorySystem::roomAfterCut(const platform::FileHandle& file,
                                                std::uint64_t length) {
  if (openFile(file) == nullptr) {
    return {.fault = IoFault::Refused, .errorCode = EBADF};
  }
  // A length equal to the limit still fits. The file itself is not changed by asking.
  if (fileSizeLimit_ && length > *fileSizeLimit_) {
    return {.fault = IoFault::TooLarge, .errorCode = EFBIG};
  }
  return {};
}

platform::LockResult MemorySystem::lockForWriting(const platform::FileHandle& file) {
  OpenFile* const open = openFile(file);
  // A write lock needs an open for writing.
  if (open == nullptr || !open->writing) {
    return {.answer = platform::LockAnswer::Failed, .fault = IoFault::Refused, .errorCode = EBADF};
  }
  // Locks are compared by node, so two hard links of one file collide, and so do two opens within
  // this process. The asking open is left out, which lets it lock again without harm.
  const bool heldByAnother = std::any_of(open_.begin(), open_.end(), [&](const auto& entry) {
    const OpenFile& other = entry.second;
    return &other != open && other.node == open->node && other.locked;
  });
  if (heldByAnother) {
    return {
        .answer = platform::LockAnswer::HeldElsewhere, .fault = IoFault::None, .errorCode = EAGAIN};
  }
  open->locked = true;
  return {};
}

// Erasing the entry also drops its lock, since the lock is a flag in it. A descriptor that is not
// in the table, as after an earlier close, gives Refused.
IoFault MemorySystem::close(platform::FileHandle& file) noexcept {
  return open_.erase(descriptorOf(file)) == 1 ? IoFault::None : IoFault::Refused;
}

std::optional<platform::FileIdentity> MemorySystem::identityOfPath(const std::string& hostPath) {
  const Walk found = walk(hostPath, true);
  if (found.stop != Stop::Found) {
    return std::nullopt;
  }
  return identityOf(found.node);
}

// Answers for the name itself, so a link with a missing target exists. Where the walk was blocked
// by permissions, a loop or a file used as a folder, the answer is Unknown and not Missing.
platform::PathPresence MemorySystem::presenceAsSpelled(const std::string& path) {
  switch (walk(path, false).stop) {
    case Stop::Found:
      return platform::PathPresence::Exists;
    case Stop::FinalMissing:
    case Stop::Missing:
      return platform::PathPresence::Missing;
    case Stop::NotFolder:
    case Stop::NoSearch:
    case Stop::Loop:
      break;
  }
  return platform::PathPresence::Unknown;
}

platform::DirectoryListing MemorySystem::listDirectory(const std::string& directory) {
  platform::DirectoryListing listing;
  const Walk found = walk(directory, true);
  // A listing tells no missing folder from a missing name above it.
  listing.fault = found.stop == Stop::Missing ? IoFault::FileMissing : openFault(found);
  if (listing.fault != IoFault::None) {
    return listing;
  }
  const Node& folder = node(found.node);
  if (folder.kind != Kind::Folder) {
    listing.fault = IoFault::DirectoryMissing;
  } else if (!folder.permissions.read) {
    listing.fault = IoFault::Refused;
  } else {
    // Names come in the order they were made, without "." and "..", and a folder's search
    // permission is not needed to list it.
    for (const auto& entry : folder.entries) {
      listing.names.push_back(entry.first);
    }
  }
  return listing;
}

std::optional<std::string> MemorySystem::linkTarget(const std::string& path) {
  const Walk found = walk(path, false);
  if (found.stop != Stop::Found || node(found.node).kind != Kind::Link) {
    return std::nullopt;
  }
  return node(found.node).bytes;
}

std::optional<std::string> MemorySystem::workingDirectory() {
  if (reportedWorkingFolder_) {
    return reportedWorkingFolder_;
  }
  return workingFolder_;
}

platform::JobStanding MemorySystem::jobStandingOn(const platform::FileHandle& stream) {
  const Stream on = streamOf(stream);
  if ((on == Stream::StandardOutput && outputIsTerminal_) || on == Stream::Terminal) {
    return backgroundJob_ ? platform::JobStanding::Background : platform::JobStanding::Foreground;
  }
  return platform::JobStanding::Outside;
}

platform::JobStanding MemorySystem::standardInputStanding() {
  if (!inputIsTerminal_) {
    return platform::JobStanding::Outside;
  }
  return backgroundJob_ ? platform::JobStanding::Background : platform::JobStanding::Foreground;
}

// The wait is counted and the break key noted even when the answer is false, so keysAwaited also
// covers attempts where no key could be read.
bool MemorySystem::startKeyInput(BreakKey breakKey) {
  ++keysAwaited_;
  breakKeyAsked_ = breakKey;
  return standardInputStanding() == platform::JobStanding::Foreground;
}

// Hands over at most a buffer's worth and keeps the rest: five typed bytes with a buffer of two
// come as 2, 2 and 1, and the next call reports the input gone.
platform::TypedBytes MemorySystem::readTypedBytes(std::span<char> buffer,
                                                  std::chrono::milliseconds /*wait*/) {
  const std::string_view left = keysLeft();
  if (left.empty()) {
    return {0, platform::TypedBytes::InputGone};
  }
  const std::size_t count = std::min(buffer.size(), left.size());
  std::copy_n(left.begin(), count, buffer.begin());
  typedTaken_ += count;
  return {count, platform::TypedBytes::Arrived};
}

// Takes a real entry in the table, so openDescriptors counts the handle until it is closed.
platform::FileHandle MemorySystem::handOutStream(Stream stream) {
  const int descriptor = freeDescriptor();
  OpenFile open;
  open.writing = true;
  open.stream = stream;
  open_.emplace(descriptor, open);
  return handOut(descriptor, platform::Endpoint::Stream);
}

platform::FileHandle MemorySystem::standardOutputStream() {
  return handOutStream(Stream::StandardOutput);
}

platform::FileHandle MemorySystem::openControllingTerminal() {
  return controllingTerminal_ ? handOutStream(Stream::Terminal) : platform::FileHandle{};
}

// Hands the list over and leaves an empty one. The text gathered in standardOutput_ is not
// affected by a take.
std::vector<std::string> MemorySystem::takeWrites(Stream stream) {
  std::vector<std::string>& writes = stream == Stream::Terminal ? terminalWrites_ : outputWrites_;
  return std::exchange(writes, {});
}

void MemorySystem::capture(std::string_view bytes) {
  const std::size_t before = standardOutput_.size();
  standardOutput_ += bytes;
  if (breakMarker_.empty()) {
    return;
  }
  // Searches from the earliest place where a match could include a new byte, which finds a marker
  // split over several writes without searching old text again. With 12 bytes before and a marker
  // of 5, from is 8: a match there covers bytes 8 to 12, and byte 12 is the first new one.
  const std::size_t from = before >= breakMarker_.size() ? before - breakMarker_.size() + 1 : 0;
  if (standardOutput_.find(breakMarker_, from) != std::string::npos) {
    breaks_.store(breakSignal_);
    // Clearing the marker makes the request fire once; later output no longer looks for it.
    breakMarker_.clear();
  }
}

// Keeps one entry per call for takeWrites, and for standard output also adds to the whole text,
// which may raise the break. Terminal bytes do not enter standardOutput_. For a file the kind of
// fault is reduced to false, with the count of bytes that were stored.
platform::StreamWrite MemorySystem::writeToStream(const platform::FileHandle& stream,
                                                  std::string_view bytes,
                                                  std::chrono::milliseconds /*waitAfterBreak*/) {
  switch (streamOf(stream)) {
    case Stream::StandardOutput:
      outputWrites_.emplace_back(bytes);
      capture(bytes);
      return {bytes.size(), true};
    case Stream::Terminal:
      terminalWrites_.emplace_back(bytes);
      return {bytes.size(), true};
    case Stream::None:
      break;
  }
  const platform::TransferResult written =
      writeTo(openFile(stream), std::span<const char>(bytes.data(), bytes.size()));
  return {written.count, written.fault == IoFault::None};
}

}  // namespace ages::test
