// A write-back that fails must leave the player file exactly as it was.
#include <gtest/gtest.h>

#include "app/program.h"
#include "support/night_world.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

// Fails the first operation of the chosen kind on a file that is not the
// player file itself (the write-back's temporary file) or the rename.
class FailingWriteBack : public FileSystemWrapper {
 public:
  enum class Fail { kCreate, kWrite, kSync, kRename };
  FailingWriteBack(FileSystem& target, Fail fail) : FileSystemWrapper(target), fail_(fail) {}

  IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
    if (fail_ == Fail::kCreate) return IoStatus::Error(5, "injected");
    IoStatus status = target().CreateNew(path, mode, file);
    if (status.ok()) *file = std::make_unique<FailingFile>(std::move(*file), fail_);
    return status;
  }
  IoStatus Rename(const std::string& from, const std::string& to) override {
    if (fail_ == Fail::kRename) return IoStatus::Error(5, "injected");
    return target().Rename(from, to);
  }

 private:
  class FailingFile : public File {
   public:
    FailingFile(std::unique_ptr<File> inner, Fail fail) : inner_(std::move(inner)), fail_(fail) {}
    IoStatus Read(void* b, std::size_t n, std::size_t* got) override { return inner_->Read(b, n, got); }
    IoStatus Write(std::string_view data) override {
      if (fail_ == Fail::kWrite && ++writes_ == 2) {
        // Half of the record reaches the disk, then it is full.
        inner_->Write(data.substr(0, data.size() / 2));
        return IoStatus::Error(101, "injected: disk full");
      }
      return inner_->Write(data);
    }
    IoStatus Seek(std::uint64_t o) override { return inner_->Seek(o); }
    IoStatus Size(std::uint64_t* s) override { return inner_->Size(s); }
    IoStatus Truncate(std::uint64_t s) override { return inner_->Truncate(s); }
    IoStatus Sync() override {
      return fail_ == Fail::kSync ? IoStatus::Error(101, "injected") : inner_->Sync();
    }
    IoStatus Close() override { return inner_->Close(); }

   private:
    std::unique_ptr<File> inner_;
    Fail fail_;
    int writes_ = 0;
  };

  Fail fail_;
};

class WriteBackFaultTest : public ::testing::TestWithParam<FailingWriteBack::Fail> {};

TEST_P(WriteBackFaultTest, PlayerFileStaysWholeAndNoTemporaryFileRemains) {
  Settings settings = testing::QuietVisitSettings();
  settings.hitLimit = 1;
  testing::NightWorld world(settings);
  world.SetPlayers({testing::RecordBuilder("Ann").HitPoints(9).Gold(500).Level(1).Build(),
                    testing::MakePlayer("Bob", 2)});
  const std::string before = world.File("game/player.dat");
  FailingWriteBack failing(world.files, GetParam());
  Platform platform{failing, world.console, world.clock};
  const int exitCode = RunProgram(platform, {"--seed=0"});
  EXPECT_NE(exitCode, 0);
  EXPECT_NE(world.console.out.find("Runtime error " +
                                   std::string(exitCode == 5 ? "005" : "101") + " at "),
            std::string::npos)
      << world.console.out;
  EXPECT_EQ(world.File("game/player.dat"), before);
  std::vector<std::string> expected = {"brackwen.cfg", "coptime.dat", "game/lognow.txt",
                                       "game/mail0.dat", "game/player.dat", "marry.dat"};
  EXPECT_EQ(world.files.FilePaths(), expected);
}

INSTANTIATE_TEST_SUITE_P(EachStep, WriteBackFaultTest,
                         ::testing::Values(FailingWriteBack::Fail::kCreate,
                                           FailingWriteBack::Fail::kWrite,
                                           FailingWriteBack::Fail::kSync,
                                           FailingWriteBack::Fail::kRename));

}  // namespace
}  // namespace brackwen
