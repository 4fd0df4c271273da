/*
 * Assignment and destruction both release a descriptor through close(), which does nothing once it
 * is -1.
 */
#include "platform/FileHandle.h"

#include "platform/System.h"

namespace ages::platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Self-assignment would otherwise close the very descriptor being kept.
  if (this != &other) {
    (void)close();
    system_ = other.system_;
    descriptor_ = std::exchange(other.descriptor_, -1);
    endpoint_ = other.endpoint_;
  }
  return *this;
}

FileHandle::~FileHandle() {
  (void)close();
}

IoFault FileHandle::close() noexcept {
  if (descriptor_ < 0) {
    return IoFault::None;
  }
  const IoFault fault = system_->close(*this);
  // Emptied even after a fault, so the destructor cannot close it again.
  descriptor_ = -1;
  return fault;
}

}  // namespace ages::platform
