#pragma once

// The check that a system marks a handle as a stream exactly where it
// reaches one, shared by the checks of each system.

#include <gtest/gtest.h>

#include <string>

#include "platform/System.h"

namespace ages::test {

// Opens a file, a device and standard output on the system, and checks the
// stream flag of each handle it hands out.
inline void expectStreamsMarked(platform::System& system, const std::string& folder) {
  platform::OpenResult file = system.openOrCreateForWriting(folder + "/chart.ans");
  ASSERT_EQ(file.fault, platform::IoFault::None);
  EXPECT_FALSE(file.file.isStream());
  platform::OpenResult device = system.openOrCreateForWriting("/dev/null");
  ASSERT_EQ(device.fault, platform::IoFault::None);
  EXPECT_TRUE(device.file.isStream());
  const platform::FileHandle output = system.standardOutputStream();
  ASSERT_TRUE(output.isOpen());
  EXPECT_TRUE(output.isStream());
}

}  // namespace ages::test
