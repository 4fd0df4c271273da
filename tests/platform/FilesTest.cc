/*
 * Runs the POSIX file calls against real files, links, pipes and devices in a temporary folder,
 * and checks the fault, count and descriptor state they answer with. Two tables first pin how
 * error numbers become faults and lock answers; the later tests meet many of those faults through
 * real system calls. The fixture lays out one file and one folder before a test and closes the
 * descriptors handed to kept() after it. Steps that could hang, lower a process limit or give up
 * root run in a forked child, which reports back through its exit number alone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "harness/Board.h"
#include "platform/posix/Files.h"
#include "support/FileErrors.h"

namespace ages::platform {
namespace {

using test::TempDir;

// Runs the step in a forked child and gives the number it exits with, or -1
// when it ended otherwise. The guard alarm turns a hanging step into a failed
// test instead of a stuck test program.
int inChild(const std::function<int()>& step) {
  // The child leaves by _exit, so it neither unwinds into the fixture, whose end would delete the
  // parent's folder, nor goes on to run the remaining tests. A gtest failure raised in the child
  // would not count in the parent, so a step reports by the number it returns.
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(30);
    ::_exit(step());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) {
    return -1;
  }
  // Only the low 8 bits of an exit number reach the parent, so steps must return 0 to 255. A child
  // killed by the alarm did not exit by itself and gives -1, which matches no expected number.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the step in a forked child as the unprivileged user, for refusals
// that root would pass; the child exits with the fault's number.
int faultAsNobody(const std::function<IoFault()>& step) {
  // The answer 200 means that the child could not become the user, either because there is no such
  // user or because the process lacks the right to switch. It must stay apart from the fault
  // numbers.
  return inChild([&] {
    const passwd* const nobody = ::getpwnam("nobody");
    // The group goes first: once setuid has given up root, the process may no longer change its
    // group.
    if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
      return 200;
    }
    return static_cast<int>(step());
  });
}

// Gives the file's bytes from offset 0, whatever the descriptor's own position. A piece shorter
// than the buffer marks the end, so a file of exactly 256 bytes takes a second read that delivers
// 0. A fault ends the loop too, with the bytes read so far.
std::string contents(int fd) {
  std::string all;
  char buffer[256];
  std::uint64_t offset = 0;
  for (;;) {
    const TransferResult got = readAt(fd, buffer, offset);
    all.append(buffer, got.count);
    offset += got.count;
    if (got.count < sizeof buffer || got.fault != IoFault::None) {
      return all;
    }
  }
}

mode_t modeOf(const std::string& path) {
  // Zeroed first, so that a path stat cannot reach gives mode 0 and not leftover memory.
  struct stat status {};
  ::stat(path.c_str(), &status);
  // Drops the file type bits and keeps the permissions with the set-id and sticky bits.
  return status.st_mode & 07777;
}

TEST(FaultFromErrno, MapsEveryListedCondition) {
  // EEXIST, EPIPE and the made-up 12345 show the fallback: a number without a meaning of its own
  // becomes Other and never None, so an unknown error cannot pass as success.
  const struct {
    int error;
    IoFault fault;
  } cases[] = {
      {0, IoFault::None},
      {ENOENT, IoFault::FileMissing},
      {ENOTDIR, IoFault::DirectoryMissing},
      {ELOOP, IoFault::DirectoryMissing},
      {EACCES, IoFault::Refused},
      {EPERM, IoFault::Refused},
      {EISDIR, IoFault::Refused},
      {EBADF, IoFault::Refused},
      {EROFS, IoFault::ReadOnlyMedium},
      {ETXTBSY, IoFault::Conflict},
      {EBUSY, IoFault::Conflict},
      {EAGAIN, IoFault::Conflict},
      {EWOULDBLOCK, IoFault::Conflict},
      {EDEADLK, IoFault::Conflict},
      {ENOLCK, IoFault::Conflict},
      {EMFILE, IoFault::NoHandle},
      {ENFILE, IoFault::NoHandle},
      {ENOSPC, IoFault::NoSpace},
      {EDQUOT, IoFault::NoSpace},
      {EFBIG, IoFault::TooLarge},
      {ENAMETOOLONG, IoFault::NameTooLong},
      {ENXIO, IoFault::NoDevice},
      {ENODEV, IoFault::NoDevice},
      {EIO, IoFault::DeviceFailure},
      {ENOMEDIUM, IoFault::NoMedium},
      {EMEDIUMTYPE, IoFault::WrongMedium},
      {EINVAL, IoFault::BadOffset},
      {EOVERFLOW, IoFault::BadOffset},
      {EEXIST, IoFault::Other},
      {ESPIPE, IoFault::Unpositionable},
      {ENOMEM, IoFault::NoMemory},
      {EPIPE, IoFault::Other},
      {12345, IoFault::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(faultFromErrno(c.error), c.fault);
  }
}

// The lock call's answers: only a lock held elsewhere is a conflict; a file
// system or kernel without these locks is told apart from every failure.
TEST(LockAnswerOf, SortsEveryAnswerOfTheLockCall) {
  // The lock call reads some numbers differently from the table above: EACCES is Refused and
  // ENOLCK is Conflict there, but here they mean a lock held elsewhere and no locks offered. Only
  // a Failed answer carries a fault; the other answers leave it at None.
  const struct {
    int error;
    LockAnswer answer;
    IoFault fault;
  } cases[] = {
      {0, LockAnswer::Held, IoFault::None},
      {EAGAIN, LockAnswer::HeldElsewhere, IoFault::None},
      {EACCES, LockAnswer::HeldElsewhere, IoFault::None},
      {ENOLCK, LockAnswer::NotOffered, IoFault::None},
      {EOPNOTSUPP, LockAnswer::NotOffered, IoFault::None},
      {ENOTSUP, LockAnswer::NotOffered, IoFault::None},
      {ENOSYS, LockAnswer::NotOffered, IoFault::None},
      {EINVAL, LockAnswer::NotOffered, IoFault::None},
      {EBADF, LockAnswer::Failed, IoFault::Refused},
      {EDEADLK, LockAnswer::Failed, IoFault::Conflict},
      {EIO, LockAnswer::Failed, IoFault::DeviceFailure},
      {ENOMEM, LockAnswer::Failed, IoFault::NoMemory},
      {EXDEV, LockAnswer::Failed, IoFault::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const LockResult result = lockAnswerOf(c.error);
    EXPECT_EQ(result.answer, c.answer);
    EXPECT_EQ(result.fault, c.fault);
    // The raw number survives in the result whatever the answer, so EAGAIN and EACCES can still be
    // told apart although both sort as HeldElsewhere.
    EXPECT_EQ(result.errorCode, c.error);
  }
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(dir / "old.ans", "old chart");
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0777), 0);
  }
  // Runs before the members are destroyed, so the descriptors are closed before the folder is
  // removed.
  void TearDown() override {
    for (const int fd : opened) {
      closeFile(fd);
    }
  }
  // Remembers a descriptor so that a failed assertion does not leak it.
  const OpenedDescriptor& kept(const OpenedDescriptor& result) {
    // A failed open has no descriptor to close, so it is passed through without being remembered.
    if (result.fd >= 0) {
      opened.push_back(result.fd);
    }
    return result;
  }

  TempDir dir;
  // Descriptors for TearDown to close. A test that closes one itself must take it out again, since
  // the system may give the same number to a later open.
  std::vector<int> opened;
};

using Opener = OpenedDescriptor (*)(const std::string&);

TEST_F(FilesTest, MissingFileAndMissingDirectoryAreToldApart) {
  test::writeFile(dir / "plain", "x");
  // The link names itself, so a path through it ends in ELOOP, which counts as a missing
  // directory.
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  const struct {
    std::string path;
    IoFault forReading;   // openForReading
    IoFault forCreating;  // both open-or-create calls
  } cases[] = {
      {dir / "none.dat", IoFault::FileMissing, IoFault::None},
      {dir / "sub/none.dat", IoFault::FileMissing, IoFault::None},
      {dir / "nodir/none.dat", IoFault::DirectoryMissing, IoFault::DirectoryMissing},
      {dir / "nodir/deeper/none.dat", IoFault::DirectoryMissing, IoFault::DirectoryMissing},
      {dir / "plain/none.dat", IoFault::DirectoryMissing, IoFault::DirectoryMissing},
      {dir / "loop/none.dat", IoFault::DirectoryMissing, IoFault::DirectoryMissing},
      {dir / "sub", IoFault::Refused, IoFault::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Reading comes first, while nothing has been created yet; after the creating opens, the first
    // two paths would exist.
    const OpenedDescriptor reading = kept(openForReading(c.path));
    EXPECT_EQ(reading.fault, c.forReading);
    EXPECT_EQ(reading.fd >= 0, c.forReading == IoFault::None);
    // The unlink before each open removes what the previous opener created, so both start from a
    // missing file and must report created. On "sub" the unlink fails because it is a folder,
    // which leaves it there to be refused.
    for (const Opener open : {Opener{openOrCreateForReading}, Opener{openOrCreateForWriting}}) {
      ::unlink(c.path.c_str());
      const OpenedDescriptor creating = kept(open(c.path));
      EXPECT_EQ(creating.fault, c.forCreating);
      EXPECT_EQ(creating.fd >= 0, c.forCreating == IoFault::None);
      EXPECT_EQ(creating.created, c.forCreating == IoFault::None);
    }
  }
  // The creating opens make the file only, not the folders that lead to it.
  EXPECT_FALSE(test::fileExists(dir / "nodir"));
}

TEST_F(FilesTest, CreatedFilesAreEmptyAndFollowTheUmask) {
  // The mask belongs to the whole process, so the old one is kept here for the last step to put
  // back.
  const mode_t mask = ::umask(027);
  for (const Opener open : {Opener{openOrCreateForReading}, Opener{openOrCreateForWriting}}) {
    ::unlink((dir / "new.dat").c_str());
    const OpenedDescriptor result = kept(open(dir / "new.dat"));
    ASSERT_EQ(result.fault, IoFault::None);
    EXPECT_TRUE(result.created);
    EXPECT_EQ(test::readFile(dir / "new.dat"), "");
    // A request for 0666 under the mask 027 gives 0666 & ~027 = 0640. A request for 0777 would
    // show here as 0750.
    EXPECT_EQ(modeOf(dir / "new.dat"), 0640u);
  }
  ::umask(mask);
}

TEST_F(FilesTest, ExistingFilesOpenUnchanged) {
  for (const Opener open :
       {Opener{openForReading}, Opener{openOrCreateForReading}, Opener{openOrCreateForWriting}}) {
    const OpenedDescriptor result = kept(open(dir / "old.ans"));
    ASSERT_EQ(result.fault, IoFault::None);
    EXPECT_FALSE(result.created);
    EXPECT_FALSE(result.isCharacterDevice);
    FileIdentity identity;
    ASSERT_TRUE(identityOfPath(dir / "old.ans", identity));
    // The identity taken at the open must equal the one looked up by path, so that the two can be
    // compared to tell whether they name the same file.
    EXPECT_EQ(result.identity, identity);
    EXPECT_EQ(closeFile(result.fd), IoFault::None);
    // The descriptor is closed already; left in the list, its number would be closed a second time
    // by TearDown.
    opened.pop_back();
    // Shows that openOrCreateForWriting does not cut an existing file; emptying it is a separate
    // step, cutToEmpty.
    EXPECT_EQ(test::readFile(dir / "old.ans"), "old chart");
  }
}

TEST_F(FilesTest, OpenedDescriptorsAreCloseOnExecAndBlocking) {
  const OpenedDescriptor reading = kept(openOrCreateForReading(dir / "old.ans"));
  const OpenedDescriptor writing = kept(openOrCreateForWriting(dir / "new.ans"));
  for (const OpenedDescriptor& result : {reading, writing}) {
    ASSERT_GE(result.fd, 0);
    EXPECT_NE(::fcntl(result.fd, F_GETFD) & FD_CLOEXEC, 0);
    // A descriptor left non-blocking would make later reads and writes of a pipe or device fail
    // with EAGAIN instead of waiting.
    EXPECT_EQ(::fcntl(result.fd, F_GETFL) & O_NONBLOCK, 0);
  }
  // The access mode is a field to compare and not a flag to test: O_RDONLY is 0 and has no bit of
  // its own.
  EXPECT_EQ(::fcntl(reading.fd, F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(::fcntl(writing.fd, F_GETFL) & O_ACCMODE, O_WRONLY);
}

TEST_F(FilesTest, CharacterDevicesAreMarked) {
  const OpenedDescriptor null = kept(openOrCreateForWriting("/dev/null"));
  ASSERT_EQ(null.fault, IoFault::None);
  EXPECT_TRUE(null.isCharacterDevice);
  // The device existed before the open, so an open-or-create call must not claim it.
  EXPECT_FALSE(null.created);
  EXPECT_EQ(writeAll(null.fd, std::string_view("chart")).count, 5u);
}

TEST_F(FilesTest, FifoOpensNeverWait) {
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // No writer: reading opens at once, and its reads are blocking again.
  EXPECT_EQ(inChild([&] {
              // An open that waited for a writer would be ended by the child's alarm and come back
              // as -1. Here 1 means that the open failed and 2 that it left the descriptor
              // non-blocking.
              const OpenedDescriptor result = openForReading(fifo);
              if (result.fault != IoFault::None) return 1;
              return (::fcntl(result.fd, F_GETFL) & O_NONBLOCK) == 0 ? 0 : 2;
            }),
            0);
  // No reader: writing is answered at once, as no device there.
  EXPECT_EQ(inChild([&] { return static_cast<int>(openOrCreateForWriting(fifo).fault); }),
            static_cast<int>(IoFault::NoDevice));
}

TEST_F(FilesTest, LinkToAMissingFileCreatesItsTarget) {
  // A relative target is taken from the link's own folder, so the file appears beside the link.
  ASSERT_EQ(::symlink("target.ans", (dir / "link.ans").c_str()), 0);
  const OpenedDescriptor result = kept(openOrCreateForWriting(dir / "link.ans"));
  ASSERT_EQ(result.fault, IoFault::None);
  EXPECT_TRUE(result.created);
  EXPECT_TRUE(test::fileExists(dir / "target.ans"));

  ASSERT_EQ(::symlink("nodir/target.ans", (dir / "lost.ans").c_str()), 0);
  for (const Opener open : {Opener{openOrCreateForReading}, Opener{openOrCreateForWriting}}) {
    const OpenedDescriptor lost = kept(open(dir / "lost.ans"));
    EXPECT_EQ(lost.fault, IoFault::DirectoryMissing);
    EXPECT_FALSE(lost.created);
  }
  // Reading tells only that the file is missing, because the link's own folder exists. The
  // creating opens above find that the target's folder is the obstacle and say DirectoryMissing
  // for the same link.
  EXPECT_EQ(kept(openForReading(dir / "lost.ans")).fault, IoFault::FileMissing);
}

TEST_F(FilesTest, RefusalsAsAnUnprivilegedUser) {
  test::writeFile(dir / "secret", "s");
  ::chmod((dir / "secret").c_str(), 0000);
  test::writeFile(dir / "readonly", "r");
  ::chmod((dir / "readonly").c_str(), 0444);
  // Mode 0555 lets others enter and list the folder but not add to it, so creating a file there is
  // refused.
  ASSERT_EQ(::mkdir((dir / "locked").c_str(), 0555), 0);
  const int refused = static_cast<int>(IoFault::Refused);
  const int none = static_cast<int>(IoFault::None);
  // A step that does nothing shows whether the switch of user works at all. Without this check,
  // the 200 would fail the comparisons below.
  if (faultAsNobody([] { return IoFault::None; }) == 200) {
    GTEST_SKIP() << "no user nobody";
  }
  EXPECT_EQ(faultAsNobody([&] { return openForReading(dir / "secret").fault; }), refused);
  EXPECT_EQ(faultAsNobody([&] { return openOrCreateForReading(dir / "secret").fault; }), refused);
  EXPECT_EQ(faultAsNobody([&] { return openOrCreateForWriting(dir / "readonly").fault; }), refused);
  // The one open that succeeds: a file without write permission is enough for
  // openOrCreateForReading, so that call must not ask for write access.
  EXPECT_EQ(faultAsNobody([&] { return openOrCreateForReading(dir / "readonly").fault; }), none);
  EXPECT_EQ(faultAsNobody([&] { return openOrCreateForWriting(dir / "locked/new").fault; }),
            refused);
  EXPECT_EQ(faultAsNobody([&] { return openOrCreateForReading(dir / "locked/new").fault; }),
            refused);
  EXPECT_FALSE(test::fileExists(dir / "locked/new"));
}

TEST_F(FilesTest, ReadAtDeliversWhatLiesAtTheOffset) {
  test::writeFile(dir / "digits", "0123456789");
  const OpenedDescriptor file = kept(openForReading(dir / "digits"));
  ASSERT_EQ(file.fault, IoFault::None);
  // A read across the end is cut short: 8 bytes from offset 6 of 10 give the 4 bytes "6789". At or
  // past the end the count is 0 without a fault. The offsets 2^31 and 2^40 lie beyond a signed
  // 32-bit range and must not wrap round to bytes near the start.
  const struct {
    std::size_t size;
    std::uint64_t offset;
    std::string delivered;
  } cases[] = {
      {4, 0, "0123"}, {4, 3, "3456"},    {8, 6, "6789"}, {10, 0, "0123456789"},
      {4, 10, ""},    {4, 1u << 31, ""}, {0, 2, ""},     {4, std::uint64_t{1} << 40, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    // The filler occurs in no expected text, so a count larger than what was really stored shows
    // up in the comparison.
    std::string buffer(c.size, '\xff');
    const TransferResult got = readAt(file.fd, buffer, c.offset);
    EXPECT_EQ(got.fault, IoFault::None);
    EXPECT_EQ(buffer.substr(0, got.count), c.delivered);
  }
  char one[1];
  // The largest unsigned 64-bit value does not fit the signed offset of the system's calls, so it
  // must be answered as a bad offset and not turned into a negative one.
  EXPECT_EQ(readAt(file.fd, one, std::numeric_limits<std::uint64_t>::max()).fault,
            IoFault::BadOffset);
}

// A pipe's next bytes are not the record at an offset: the read is refused
// as unpositionable and takes nothing out of the stream. (Short reads of a
// file are continued; the fault injector's short-read runs show that.)
TEST_F(FilesTest, ReadAtNeverReadsAStreamInSequence) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "abcdefgh", 8), 8);
  char buffer[8];
  // Offset 0 is tried as well, since a plain read would seem to answer it correctly by taking the
  // first bytes of the pipe.
  for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{1567}}) {
    SCOPED_TRACE(offset);
    const TransferResult got = readAt(ends[0], buffer, offset);
    EXPECT_EQ(got.fault, IoFault::Unpositionable);
    EXPECT_EQ(got.count, 0U);
  }
  ::close(ends[1]);
  // All 8 bytes still being there proves that the refused reads took none. The writing end is
  // closed first, so that an emptied pipe would end this read instead of leaving it waiting.
  const TransferResult rest = readSome(ends[0], buffer);
  EXPECT_EQ(std::string(buffer, rest.count), "abcdefgh");
  ::close(ends[0]);
}

TEST_F(FilesTest, ReadSomeMakesOneRead) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "abc", 3), 3);
  char buffer[8];
  // The buffer has room for 8 bytes, the pipe holds 3 and its writing end is still open. A call
  // that went on until the buffer was full would wait here for good.
  const TransferResult got = readSome(ends[0], buffer);
  EXPECT_EQ(got.fault, IoFault::None);
  EXPECT_EQ(std::string(buffer, got.count), "abc");
  ::close(ends[1]);
  // With the writing end closed, a count of 0 means the end of the stream.
  EXPECT_EQ(readSome(ends[0], buffer).count, 0u);
  ::close(ends[0]);
}

TEST_F(FilesTest, TransfersAgainstTheAccessModeAreRefused) {
  const OpenedDescriptor reading = kept(openForReading(dir / "old.ans"));
  const OpenedDescriptor writing = kept(openOrCreateForWriting(dir / "old.ans"));
  char buffer[4];
  // The system answers a transfer against the access mode with EBADF, which the fault table turns
  // into Refused.
  EXPECT_EQ(writeAll(reading.fd, std::string_view("x")).fault, IoFault::Refused);
  EXPECT_EQ(readAt(writing.fd, buffer, 0).fault, IoFault::Refused);
  EXPECT_EQ(readSome(writing.fd, buffer).fault, IoFault::Refused);
  EXPECT_EQ(test::readFile(dir / "old.ans"), "old chart");
}

TEST_F(FilesTest, WriteAllStoresEveryByteThroughShortWrites) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // One mebibyte is more than a pipe holds by default, so the write can only finish while the
  // thread below empties the other end.
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Seven is odd, so the pattern runs through all 256 byte values before it repeats; lost or
    // swapped stretches would mostly show in the comparison.
    bytes[i] = static_cast<char>(i * 7);
  }
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;) {
      received.append(chunk, static_cast<std::size_t>(got));
    }
  });
  const TransferResult wrote = writeAll(ends[1], bytes);
  ::close(ends[1]);
  // The reader's loop ends when read gives 0, which needs the writing end closed. Joining before
  // that close would wait for ever.
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(wrote.fault, IoFault::None);
  EXPECT_EQ(wrote.count, bytes.size());
  EXPECT_EQ(received, bytes);
}

TEST_F(FilesTest, WriteToAFullDeviceIsNoSpace) {
  // This device opens normally and answers writes with ENOSPC, so the fault comes from the write
  // and not from the open.
  const OpenedDescriptor full = kept(openOrCreateForWriting("/dev/full"));
  ASSERT_EQ(full.fault, IoFault::None);
  const TransferResult wrote = writeAll(full.fd, std::string_view("chart"));
  EXPECT_EQ(wrote.fault, IoFault::NoSpace);
  EXPECT_EQ(wrote.count, 0u);
}

// A file size limit stores the first part of a write and refuses the rest:
// the stored count is kept and the end is NoSpace.
TEST_F(FilesTest, DiskFullKeepsTheStoredCount) {
  const std::string path = dir / "limited.ans";
  EXPECT_EQ(inChild([&] {
              // The limit is set in a child because it holds for the whole process, and a lowered
              // hard limit cannot be raised again without privilege.
              const rlimit limit{1000, 1000};
              // By default SIGXFSZ ends the process; with the signal ignored, the write over the
              // limit returns EFBIG instead.
              if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                return 1;
              }
              const OpenedDescriptor file = openOrCreateForWriting(path);
              if (file.fault != IoFault::None) return 2;
              // Of the 3000 bytes the first 1000 fit and are stored. Continuing with the other
              // 2000 meets the limit, so the result must carry both the fault and the count 1000.
              const TransferResult wrote = writeAll(file.fd, std::string(3000, 'c'));
              // The size limit answers EFBIG: too large, which a write-out
              // reports as a full disk.
              if (wrote.fault != IoFault::TooLarge) return 3;
              if (errorForFault(FileStep::WriteOut, wrote.fault) != ErrorNumber::DiskFull) return 5;
              return wrote.count == 1000 ? 0 : 4;
            }),
            0);
  EXPECT_EQ(test::readFile(path), std::string(1000, 'c'));
}

TEST_F(FilesTest, CutToEmptyLeavesLengthZero) {
  const OpenedDescriptor file = kept(openOrCreateForWriting(dir / "old.ans"));
  ASSERT_EQ(file.fault, IoFault::None);
  EXPECT_EQ(cutToEmpty(file.fd), IoFault::None);
  EXPECT_EQ(test::readFile(dir / "old.ans"), "");
  // Nothing was written before the cut, so the position is still 0 and the new bytes start the
  // file without a gap before them.
  EXPECT_EQ(writeAll(file.fd, std::string_view("new")).count, 3u);
  EXPECT_EQ(test::readFile(dir / "old.ans"), "new");
}

// The real lock: held by its open, met by another open of the file, and
// refused on a descriptor open for reading only.
TEST_F(FilesTest, TheWriteLockBelongsToItsOpen) {
  const OpenedDescriptor first = kept(openOrCreateForWriting(dir / "old.ans"));
  const OpenedDescriptor second = kept(openOrCreateForWriting(dir / "old.ans"));
  const OpenedDescriptor reading = kept(openForReading(dir / "old.ans"));
  ASSERT_EQ(first.fault, IoFault::None);
  ASSERT_EQ(second.fault, IoFault::None);
  ASSERT_EQ(reading.fault, IoFault::None);
  EXPECT_EQ(lockForWriting(first.fd).answer, LockAnswer::Held);
  // Both opens belong to this one process, and still the second is turned away. A lock owned by
  // the process would have been granted to both.
  EXPECT_EQ(lockForWriting(second.fd).answer, LockAnswer::HeldElsewhere);
  const LockResult refused = lockForWriting(reading.fd);
  EXPECT_EQ(refused.answer, LockAnswer::Failed);
  EXPECT_EQ(refused.fault, IoFault::Refused);
  // A write lock needs a descriptor open for writing; the system answers EBADF, which keeps its
  // number beside the fault.
  EXPECT_EQ(refused.errorCode, EBADF);
}

// Whether a file cut to length 0 can take a length: the process's
// file-size limit says no beyond it; a file system that counts no blocks
// cannot say, and neither answer changes the file.
TEST_F(FilesTest, RoomAfterCutAnswersTheSizeLimitAndWhatTheFileSystemSays) {
  const OpenedDescriptor file = kept(openOrCreateForWriting(dir / "old.ans"));
  ASSERT_EQ(file.fault, IoFault::None);
  // The child inherits the open descriptor, so it can lower its own size limit and ask about the
  // same file without limiting the parent.
  const int limited = inChild([&] {
    const rlimit size{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) {
      return 200;
    }
    const RoomAnswer within = roomAfterCut(file.fd, 4096);
    // The limit itself is still allowed: 4096 bytes pass and 4097, one more, are too large.
    const RoomAnswer beyond = roomAfterCut(file.fd, 4097);
    return within.fault == IoFault::None && beyond.fault == IoFault::TooLarge &&
                   beyond.errorCode == EFBIG
               ? 0
               : 1;
  });
  EXPECT_EQ(limited, 0);
  EXPECT_EQ(roomAfterCut(file.fd, 1828).fault, IoFault::None);
  // procfs counts no blocks: nothing can be told there.
  const OpenedDescriptor pseudo = kept(openForReading("/proc/self/status"));
  ASSERT_EQ(pseudo.fault, IoFault::None);
  // Even 2^50 bytes raise no fault here, because None also covers a file system that gives no
  // usable answer. It is no promise that the room exists.
  EXPECT_EQ(roomAfterCut(pseudo.fd, std::uint64_t{1} << 50).fault, IoFault::None);
  EXPECT_EQ(test::readFile(dir / "old.ans"), "old chart");
}

TEST_F(FilesTest, CloseReleasesOnce) {
  // Not passed to kept(), since the test closes the descriptor itself.
  const OpenedDescriptor file = openForReading(dir / "old.ans");
  ASSERT_EQ(file.fault, IoFault::None);
  EXPECT_EQ(closeFile(file.fd), IoFault::None);
  EXPECT_EQ(::fcntl(file.fd, F_GETFD), -1);
  // Nothing opens a file between the two closes, so the number is still unused and the second
  // close is refused instead of hitting another file.
  EXPECT_EQ(closeFile(file.fd), IoFault::Refused);
}

TEST_F(FilesTest, IdentityFollowsLinksAndNamesOneFile) {
  ASSERT_EQ(::link((dir / "old.ans").c_str(), (dir / "hard.ans").c_str()), 0);
  ASSERT_EQ(::symlink("old.ans", (dir / "soft.ans").c_str()), 0);
  FileIdentity original, hard, soft, other;
  ASSERT_TRUE(identityOfPath(dir / "old.ans", original));
  ASSERT_TRUE(identityOfPath(dir / "hard.ans", hard));
  ASSERT_TRUE(identityOfPath(dir / "soft.ans", soft));
  ASSERT_TRUE(identityOfPath(dir / "sub", other));
  EXPECT_EQ(hard, original);
  EXPECT_EQ(soft, original);
  // A folder in the same place has an identity of its own, so equality above does not come from
  // comparing the file system alone.
  EXPECT_NE(other, original);
  EXPECT_FALSE(identityOfPath(dir / "none", other));
  const OpenedDescriptor viaLink = kept(openForReading(dir / "soft.ans"));
  // Opening through the symbolic link gives the identity of the file it leads to and not that of
  // the link.
  EXPECT_EQ(viaLink.identity, original);
  EXPECT_EQ(contents(viaLink.fd), "old chart");
}

// A listing gives the names and closes the folder again, whether it is
// listed to its end or cannot be listed at all.
TEST_F(FilesTest, ListingAFolderLeavesNothingOpen) {
  const std::size_t before = test::openDescriptorCount();
  const DirectoryListing listed = listDirectory(dir.path());
  EXPECT_EQ(listed.fault, IoFault::None);
  std::vector<std::string> names = listed.names;
  // The system lists names in no set order, so they are sorted before the comparison. The expected
  // list also shows that "." and ".." are left out.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old.ans", "sub"}));
  EXPECT_EQ(listDirectory(dir / "sub").fault, IoFault::None);
  EXPECT_EQ(listDirectory(dir / "missing").fault, IoFault::FileMissing);
  // A path that exists but is no folder answers DirectoryMissing, while a path that does not exist
  // answers FileMissing.
  EXPECT_EQ(listDirectory(dir / "old.ans").fault, IoFault::DirectoryMissing);
  EXPECT_EQ(test::openDescriptorCount(), before);
}

}  // namespace
}  // namespace ages::platform
