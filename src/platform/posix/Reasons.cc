#include "platform/Reasons.h"

#include <cerrno>
#include <cstring>

namespace ages::platform {

namespace {

// The code a fault stands for when the system gave none with it.
int principalCode(IoFault fault) {
  switch (fault) {
    case IoFault::None:
    case IoFault::Other:
      return 0;
    case IoFault::FileMissing:
    case IoFault::DirectoryMissing:
      return ENOENT;
    case IoFault::Refused:
      return EACCES;
    case IoFault::ReadOnlyMedium:
      return EROFS;
    case IoFault::Conflict:
      return EBUSY;
    case IoFault::NoHandle:
      return EMFILE;
    case IoFault::NoSpace:
      return ENOSPC;
    case IoFault::TooLarge:
      return EFBIG;
    case IoFault::NameTooLong:
      return ENAMETOOLONG;
    case IoFault::NoDevice:
      return ENXIO;
    case IoFault::DeviceFailure:
    case IoFault::DeviceTimeout:
    case IoFault::WriteFault:
    case IoFault::OutOfPaper:
      return EIO;
    case IoFault::NoMedium:
      return ENOMEDIUM;
    case IoFault::WrongMedium:
      return EMEDIUMTYPE;
    case IoFault::BadOffset:
      return EINVAL;
    case IoFault::Unpositionable:
      return ESPIPE;
    case IoFault::NoMemory:
      return ENOMEM;
  }
  return 0;
}

}  // namespace

std::string reasonText(IoFault fault, int errorCode) {
  if (fault == IoFault::None) {
    return {};
  }
  const int code = errorCode != 0 ? errorCode : principalCode(fault);
  if (code == 0) {
    return {};
  }
  // The program never sets a locale, so these are the C locale's texts; one
  // thread, so the shared buffer of strerror is safe.
  return std::strerror(code);  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace ages::platform
