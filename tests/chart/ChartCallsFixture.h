#pragma once

// A chart written through the recording system on real files: a temporary
// folder with a user base in it and the chart file beside it.

#include <gtest/gtest.h>

#include <string>

#include "chart/ChartWriter.h"
#include "harness/Board.h"
#include "harness/Raised.h"
#include "users/UserFile.h"

namespace ages::test {

// A chart written through the recording system, with the calls it made.
class ChartCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "users.dat", test::userBase({"70"}));
    userBase.open(hostSystem(), dir / "users.dat");
  }

  OpenUserBase openUserBase() const {
    return {userBase.isOpen(), userBase.identity(), userBase.fullPathKey()};
  }

  std::string chartPath() const { return dir / "AGES.ANS"; }

  TempDir dir;
  UserFile userBase;
};

}  // namespace ages::test
