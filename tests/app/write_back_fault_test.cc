// A write-back that fails must leave the player file exactly as it was.
#include <gtest/gtest.h>

#include "app/program.h"
#include "support/fault_injection.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

// The step of the write-back that fails.
enum class Step { kCreate, kWrite, kSync, kRename };

bool OnTemporaryFile(const OperationRecord& op) {
  return op.path.find(".brackwen-") != std::string::npos;
}

// Fails the step: the creation of the temporary file, its second write or
// its flush, or the rename over the player file.
FaultPlan PlanFor(Step step) {
  FaultPlan plan;
  switch (step) {
    case Step::kCreate:
      plan.dosError = dos_error::kAccessDenied;
      plan.failWhen = [](const OperationRecord& op) {
        return op.operation == FileOperation::kCreateNew;
      };
      break;
    case Step::kWrite:
      // Half of the record reaches the disk, then it is full.
      plan.dosError = dos_error::kWriteFault;
      plan.shortWrite = true;
      plan.failWhen = [writes = 0](const OperationRecord& op) mutable {
        return op.operation == FileOperation::kWrite && OnTemporaryFile(op) &&
               ++writes == 2;
      };
      break;
    case Step::kSync:
      plan.dosError = dos_error::kWriteFault;
      plan.failWhen = [](const OperationRecord& op) {
        return op.operation == FileOperation::kSync && OnTemporaryFile(op);
      };
      break;
    case Step::kRename:
      plan.dosError = dos_error::kAccessDenied;
      plan.failWhen = [](const OperationRecord& op) {
        return op.operation == FileOperation::kRename;
      };
      break;
  }
  return plan;
}

class WriteBackFaultTest : public testing::TestWithParam<Step> {};

TEST_P(WriteBackFaultTest, PlayerFileStaysWholeAndNoTemporaryFileRemains) {
  Settings settings = test_support::QuietVisitSettings();
  settings.hitLimit = 1;
  test_support::NightWorld world(settings);
  world.SetPlayers({test_support::RecordBuilder("Ann").HitPoints(9).Gold(500).Level(1).Build(),
                    test_support::MakePlayer("Bob", 2)});
  const std::string before = world.File("game/player.dat");
  FaultInjectionFileSystem failing(world.files);
  failing.SetPlan(PlanFor(GetParam()));
  Platform platform{failing, world.console, world.clock};
  const int exitCode = RunProgram(platform, {"--seed=0"});
  EXPECT_NE(exitCode, 0);
  EXPECT_NE(world.console.out.find("Runtime error " +
                                   std::string(exitCode == 5 ? "005" : "101") + " at "),
            std::string::npos)
      << world.console.out;
  EXPECT_EQ(world.File("game/player.dat"), before);
  std::vector<std::string> expected = {"brackwen.cfg", "brackwen.lock", "coptime.dat", "game/lognow.txt",
                                       "game/mail0.dat", "game/player.dat", "marry.dat"};
  EXPECT_EQ(world.files.FilePaths(), expected);
}

INSTANTIATE_TEST_SUITE_P(EachStep, WriteBackFaultTest,
                         testing::Values(Step::kCreate, Step::kWrite, Step::kSync,
                                           Step::kRename));

}  // namespace
}  // namespace brackwen
