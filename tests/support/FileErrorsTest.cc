// The file errors of the POSIX system's answers: for each error number
// (errno) and each step that got it, the error number the run ends with. An
// answer a step does not tell apart gives that step's number for "anything
// else".

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/posix/Files.h"
#include "support/FileErrors.h"

namespace ages::platform {
namespace {

struct Row {
  const char* condition;
  int error;       // errno
  int config;      // opening ages.cfg
  int open;        // opening the user base or the chart
  int readConfig;  // reading a block of ages.cfg
  int readRecord;  // positioning and reading a record of the user base
  int writeOut;    // writing out or cutting the chart
};

constexpr Row Table[] = {
    {"file missing", ENOENT, 53, 76, 75, 75, 75},
    {"directory missing", ENOTDIR, 53, 76, 75, 75, 75},
    {"link loop", ELOOP, 53, 76, 75, 75, 75},
    {"refused", EACCES, 75, 75, 75, 75, 75},
    {"not permitted", EPERM, 75, 75, 75, 75, 75},
    {"a directory", EISDIR, 75, 75, 75, 75, 75},
    {"bad handle", EBADF, 75, 75, 75, 75, 75},
    {"write-protected", EROFS, 53, 70, 75, 75, 70},
    {"text busy", ETXTBSY, 70, 70, 70, 70, 70},
    {"busy", EBUSY, 70, 70, 70, 70, 70},
    {"would block", EAGAIN, 70, 70, 70, 70, 70},
    {"would block, by its other name", EWOULDBLOCK, 70, 70, 70, 70, 70},
    {"deadlock", EDEADLK, 70, 70, 70, 70, 70},
    {"no locks", ENOLCK, 70, 70, 70, 70, 70},
    {"no free handle", EMFILE, 53, 67, 75, 75, 75},
    {"no free handle in the system", ENFILE, 53, 67, 75, 75, 75},
    {"no room", ENOSPC, 53, 67, 75, 75, 61},
    {"quota", EDQUOT, 53, 67, 75, 75, 61},
    // Too large to open, and a full disk when writing.
    {"file too large", EFBIG, 53, 75, 75, 75, 61},
    {"name too long", ENAMETOOLONG, 53, 64, 75, 75, 75},
    {"no such device or address", ENXIO, 53, 68, 75, 75, 75},
    {"no such device", ENODEV, 53, 68, 75, 75, 75},
    {"device failure", EIO, 57, 57, 57, 57, 57},
    {"no medium", ENOMEDIUM, 71, 71, 71, 71, 71},
    {"wrong medium", EMEDIUMTYPE, 72, 72, 72, 72, 72},
    // A bad offset only where the step positions the file: the record read.
    {"invalid argument", EINVAL, 53, 75, 75, 63, 75},
    {"offset overflow, or too large to open", EOVERFLOW, 53, 75, 75, 63, 75},
    {"cannot be positioned", ESPIPE, 53, 75, 75, 63, 75},
    {"out of memory", ENOMEM, 7, 7, 7, 7, 7},
    {"anything else: a protocol error", EPROTO, 53, 75, 75, 75, 75},
    {"anything else: an existing name", EEXIST, 53, 75, 75, 75, 75},
    {"anything else: a broken pipe", EPIPE, 53, 75, 75, 75, 75},
    {"anything else: not supported", EOPNOTSUPP, 53, 75, 75, 75, 75},
    {"anything else: a stale handle", ESTALE, 53, 75, 75, 75, 75},
    {"anything else: an unknown number", 12345, 53, 75, 75, 75, 75},
};

TEST(FileErrorsTest, EveryAnswerOfEveryStepGivesItsErrorNumber) {
  for (const Row& row : Table) {
    SCOPED_TRACE(row.condition);
    const IoFault fault = faultFromErrno(row.error);
    EXPECT_EQ(static_cast<int>(errorForFault(FileStep::OpenConfig, fault)), row.config);
    EXPECT_EQ(static_cast<int>(errorForFault(FileStep::Open, fault)), row.open);
    EXPECT_EQ(static_cast<int>(errorForFault(FileStep::ReadConfig, fault)), row.readConfig);
    EXPECT_EQ(static_cast<int>(errorForFault(FileStep::ReadRecord, fault)), row.readRecord);
    EXPECT_EQ(static_cast<int>(errorForFault(FileStep::WriteOut, fault)), row.writeOut);
  }
}

}  // namespace
}  // namespace ages::platform
