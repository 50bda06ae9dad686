// A write-back that fails must leave the player file exactly as it was.
#include <gtest/gtest.h>

#include "app/door/program.h"
#include "support/case_name.h"
#include "support/fault_injection.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

// The step of the write-back that fails.
enum class Step { kCreate, kWrite, kSync, kRename };

bool OnTemporaryFile(const OperationRecord& op) {
  return op.path.find("player.dat.brackwen-") != std::string::npos;
}

// Fails the step: the creation of the temporary file, its second write or
// its flush, or the rename over the player file.
FaultPlan PlanFor(Step step) {
  FaultPlan plan;
  switch (step) {
    case Step::kCreate:
      plan.dosError = dos_error::kAccessDenied;
      plan.failWhen = [](const OperationRecord& op) {
        return op.operation == FileOperation::kCreateTemporary && OnTemporaryFile(op);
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
      // The flush of the night's writes with the temporary: the second of
      // the file systems, the first came before the news.
      plan.dosError = dos_error::kWriteFault;
      plan.failWhen = [syncs = 0](const OperationRecord& op) mutable {
        return op.operation == FileOperation::kSyncFileSystems && ++syncs == 2;
      };
      break;
    case Step::kRename:
      plan.dosError = dos_error::kAccessDenied;
      plan.failWhen = [](const OperationRecord& op) {
        return op.operation == FileOperation::kRename && OnTemporaryFile(op);
      };
      break;
  }
  return plan;
}

// A failing step and the run-time error the night must end with.
struct StepFault {
  const char* what;
  Step step;
  int exitCode;
  const char* report;
};

void PrintTo(const StepFault& c, std::ostream* out) { *out << c.what; }

class WriteBackFaultTest : public testing::TestWithParam<StepFault> {};

TEST_P(WriteBackFaultTest, PlayerFileStaysWholeAndNoTemporaryFileRemains) {
  Settings settings = test_support::QuietVisitSettings();
  settings.hitLimit = 1;
  test_support::NightWorld world(settings);
  world.SetPlayers({test_support::RecordBuilder("Ann").HitPoints(9).Gold(500).Level(1).Build(),
                    test_support::MakePlayer("Bob", 2)});
  const std::string before = world.File("game/player.dat");
  FaultInjectionFileSystem failing(world.files);
  failing.SetPlan(PlanFor(GetParam().step));
  Platform platform{failing, world.console, world.clock, world.process};
  EXPECT_EQ(RunProgram(platform, {"--seed=0"}), GetParam().exitCode);
  EXPECT_NE(world.console.out.find(GetParam().report), std::string::npos) << world.console.out;
  EXPECT_EQ(world.File("game/player.dat"), before);
  // A temporary that cannot be made stops the night before its first news
  // line; the later steps fail after the night's mail. marry.dat, the
  // night's last replacement, is renamed with the player file, right
  // before it: a failure before the rename leaves it unmade.
  std::vector<std::string> expected = {"brackwen.cfg", "brackwen.journal", "brackwen.lock", "coptime.dat", "game/brackwen-game.lock", "game/lognow.txt",
                                       "game/mail0.dat", "game/player.dat", "marry.dat"};
  if (GetParam().step == Step::kWrite || GetParam().step == Step::kSync) {
    expected.pop_back();
  }
  if (GetParam().step == Step::kCreate) {
    expected = {"brackwen.cfg", "brackwen.journal", "brackwen.lock", "coptime.dat", "game/brackwen-game.lock", "game/lognow.txt", "game/player.dat"};
    EXPECT_EQ(world.File("game/lognow.txt"), "");
  }
  EXPECT_EQ(world.files.FilePaths(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, WriteBackFaultTest,
    testing::Values(StepFault{"create", Step::kCreate, 5, "Runtime error 005 at "},
                    StepFault{"write", Step::kWrite, 101, "Runtime error 101 at "},
                    StepFault{"sync", Step::kSync, 101, "Runtime error 101 at "},
                    StepFault{"rename", Step::kRename, 5, "Runtime error 005 at "}),
    [](const auto& info) { return test_support::CaseName(info.param.what); });

}  // namespace
}  // namespace brackwen
