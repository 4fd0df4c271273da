// The system's words for why a call failed, as the line on standard error
// gives them: the text of the error code the system reported, or, when it
// reported none, the text of the code the fault stands for.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/Outcomes.h"
#include "platform/Reasons.h"

namespace ages::platform {
namespace {

struct ReasonCase {
  const char* name;
  IoFault fault;
  int errorCode;
  const char* reason;
};

const ReasonCase ReasonCases[] = {
    // No code from the system: the code each fault stands for.
    {"a missing file", IoFault::FileMissing, 0, "No such file or directory"},
    {"a missing folder", IoFault::DirectoryMissing, 0, "No such file or directory"},
    {"a refusal", IoFault::Refused, 0, "Permission denied"},
    {"a read-only medium", IoFault::ReadOnlyMedium, 0, "Read-only file system"},
    {"a conflict", IoFault::Conflict, 0, "Device or resource busy"},
    {"no free handle", IoFault::NoHandle, 0, "Too many open files"},
    {"a write that stores nothing", IoFault::NoSpace, 0, "No space left on device"},
    {"a file too large", IoFault::TooLarge, 0, "File too large"},
    {"a name too long", IoFault::NameTooLong, 0, "File name too long"},
    {"no device", IoFault::NoDevice, 0, "No such device or address"},
    {"a device failure", IoFault::DeviceFailure, 0, "Input/output error"},
    {"no medium", IoFault::NoMedium, 0, "No medium found"},
    {"a foreign medium", IoFault::WrongMedium, 0, "Wrong medium type"},
    {"a bad offset", IoFault::BadOffset, 0, "Invalid argument"},
    {"no positions", IoFault::Unpositionable, 0, "Illegal seek"},
    {"no memory", IoFault::NoMemory, 0, "Cannot allocate memory"},
    {"another fault", IoFault::Other, 0, ""},
    {"no fault", IoFault::None, 0, ""},
    // The system's code, where it gave one, whatever the fault.
    {"a refusal by the owner", IoFault::Refused, EPERM, "Operation not permitted"},
    {"a quota", IoFault::NoSpace, EDQUOT, "Disk quota exceeded"},
    {"a full disk", IoFault::NoSpace, ENOSPC, "No space left on device"},
    {"a lock held", IoFault::Conflict, EAGAIN, "Resource temporarily unavailable"},
    {"another fault with its code", IoFault::Other, EXDEV, "Invalid cross-device link"},
    {"no fault, whatever the code", IoFault::None, EIO, ""},
};

TEST(ReasonText, EachFaultReadsAsTheSystemSaysIt) {
  for (const ReasonCase& c : ReasonCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reasonText(c.fault, c.errorCode), std::string(c.reason));
  }
}

}  // namespace
}  // namespace ages::platform
