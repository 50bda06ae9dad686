/*
 * Checks how the game's text files are found and extended, working on a file system held in
 * memory. The append tests set up the starting bytes, append through GameFiles and compare the
 * whole file afterwards, so both the kept part and the new lines are pinned. News and mail share
 * the cutting of an end mark but part ways when the file is absent: a news append fails, a mail
 * append creates the file. Later tests put a wrapper between GameFiles and the memory, to make
 * writes fail or to let a second writer in at a chosen moment.
 */
#include "messages/game_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/memory_platform.h"
#include "platform/run_error.h"
#include "support/error_of.h"

namespace brackwen {
namespace {

// The place handed to the appends; the failure tests check that the error comes back carrying it.
constexpr Site kStep{segment::kMessages, 0x0042};

using test_support::ErrorOf;

class GameFilesTest : public testing::Test {
 protected:
  MemoryFileSystem memory;
  // The file system has to be declared first: members are built in order of declaration, and this
  // one takes it in its constructor.
  GameFiles game{memory, GamePaths("/g/")};
};

// gameDir is a raw prefix: the names run on from it as written.
TEST(GamePathsTest, NamesAreJoinedToTheRawPrefix) {
  struct Case {
    const char* gameDir;
    const char* player;
    const char* news;
    const char* oldNews;
    const char* marriage;
    const char* mail12;
    const char* directory;
  };
  // Directory() gives what stands before the last slash: "/games/town" becomes "/games", "game/ "
  // becomes "game", and a prefix without a slash gives "". The file names, by contrast, get no
  // slash added, hence "/games/townplayer.dat".
  const Case cases[] = {
      {"/g/", "/g/player.dat", "/g/lognow.txt", "/g/logold.txt", "/g/marrage.dat",
       "/g/mail12.dat", "/g"},
      {"", "player.dat", "lognow.txt", "logold.txt", "marrage.dat", "mail12.dat", ""},
      {"/games/town", "/games/townplayer.dat", "/games/townlognow.txt",
       "/games/townlogold.txt", "/games/townmarrage.dat", "/games/townmail12.dat", "/games"},
      {"game/ ", "game/ player.dat", "game/ lognow.txt", "game/ logold.txt",
       "game/ marrage.dat", "game/ mail12.dat", "game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gameDir);
    const GamePaths paths(c.gameDir);
    EXPECT_EQ(paths.gameDir(), c.gameDir);
    EXPECT_EQ(paths.playerFile(), c.player);
    EXPECT_EQ(paths.news(), c.news);
    EXPECT_EQ(paths.oldNews(), c.oldNews);
    EXPECT_EQ(paths.marriage(), c.marriage);
    EXPECT_EQ(paths.Mail("12"), c.mail12);
    EXPECT_EQ(paths.Directory(), c.directory);
  }
  // The number is passed as text and goes into the name without padding.
  EXPECT_EQ(GamePaths("/g/").Mail("0"), "/g/mail0.dat");
  EXPECT_EQ(GamePaths("/g/").Mail("149"), "/g/mail149.dat");
}

TEST_F(GameFilesTest, FileExistsOnlyForFiles) {
  memory.WriteFile("/g/mail0.dat", "");
  // Mode 0444 makes the file read-only, which must not count against its existing.
  memory.WriteFile("/g/ro.dat", "x", 0444);
  // A directory that bears a mail file's name must not pass for one.
  memory.MakeDirectory("/g/mail1.dat");
  EXPECT_TRUE(FileExists(memory, "/g/mail0.dat"));
  EXPECT_TRUE(FileExists(memory, "/g/ro.dat"));
  EXPECT_FALSE(FileExists(memory, "/g/mail1.dat"));
  EXPECT_FALSE(FileExists(memory, "/g/mail2.dat"));
  EXPECT_FALSE(FileExists(memory, "/nowhere/mail0.dat"));
  EXPECT_FALSE(FileExists(memory, "/g"));
  EXPECT_FALSE(FileExists(memory, ""));
}

TEST_F(GameFilesTest, AppendCutsAnEndMarkAmongTheLast128Bytes) {
  const std::string filler(200, 'f');
  struct Case {
    const char* label;
    std::string before;
    std::string kept;
  };
  // The window is the last 128 bytes. A mark followed by 127 bytes is the window's first byte, so
  // the file is cut to the 200 filler bytes; with 128 bytes behind it the mark lies one byte too
  // far back and everything stays. Of two marks inside the window the first decides, so "junk" and
  // what follows it go as well.
  const Case cases[] = {
      {"empty file", "", ""},
      {"plain lines", "old\r\n", "old\r\n"},
      {"mark at the end", "old\r\n\x1A", "old\r\n"},
      {"mark with bytes behind it", "old\r\n\x1Ajunk\x1Amore", "old\r\n"},
      {"mark alone", "\x1A", ""},
      {"mark on the first byte of the window",
       filler + "\x1A" + std::string(127, 't'), filler},
      {"mark just outside the window",
       filler + "\x1A" + std::string(128, 't'),
       filler + "\x1A" + std::string(128, 't')},
      {"mark far back, another near the end",
       "a\x1A" + filler + "b\x1A" + "c", "a\x1A" + filler + "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    memory.WriteFile("/g/lognow.txt", c.before);
    // The empty last line must still be written, as a bare CR LF, and the "`2" must go out
    // unchanged.
    game.AppendLines("/g/lognow.txt", {"one", "`2", ""}, kStep);
    EXPECT_EQ(memory.ReadFile("/g/lognow.txt"), c.kept + "one\r\n`2\r\n\r\n");
  }
}

TEST_F(GameFilesTest, NewsEntryIsTheLineAndTheSeparator) {
  // The separator is 2 characters of "`.", 32 spaces and 21 characters of coloured rule, 55 in
  // all. The lengths are pinned apart from the text because a lost space is hard to see in a
  // literal.
  EXPECT_EQ(kNewsSeparator.size(), 55u);
  EXPECT_EQ(kNewsSeparator.substr(0, 34), "`." + std::string(32, ' '));
  EXPECT_EQ(kBulletinTitle.size(), 31u);
  EXPECT_EQ(kBulletinRule.size(), 63u);

  memory.WriteFile("/g/lognow.txt", "earlier\r\n");
  game.AppendNewsEntry("`0  The Police `2visited the town today.", kStep);
  EXPECT_EQ(memory.ReadFile("/g/lognow.txt"),
            "earlier\r\n"
            "`0  The Police `2visited the town today.\r\n"
            "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n");
}

// The error tells the two cases apart: 2 when the directory is there but the file is not, 3 when
// the directory itself is absent.
TEST_F(GameFilesTest, MissingNewsFileIsNeverCreated) {
  memory.MakeDirectory("/g");
  RuntimeError missing =
      ErrorOf([&] { game.AppendNewsEntry("line", kStep); });
  EXPECT_EQ(missing.code(), 2);
  EXPECT_EQ(missing.site().segment, kStep.segment);
  EXPECT_EQ(missing.site().offset, kStep.offset);
  EXPECT_NE(missing.detail().find("/g/lognow.txt"), std::string::npos);

  GameFiles elsewhere{memory, GamePaths("/absent/")};
  EXPECT_EQ(ErrorOf([&] { elsewhere.AppendNewsEntry("line", kStep); }).code(),
            3);
  // A file left behind by either failed append would show up here.
  EXPECT_TRUE(memory.FilePaths().empty());
}

TEST_F(GameFilesTest, MailFileIsCreatedWhenMissingThenAppended) {
  memory.MakeDirectory("/g");
  // The empty third line leaves a blank line after the first message, and the second append must
  // begin right behind it.
  game.AppendMailEntry("3", {std::string(kBulletinTitle), "hello", ""}, kStep);
  game.AppendMailEntry("3", {"`2", "again"}, kStep);
  EXPECT_EQ(memory.ReadFile("/g/mail3.dat"),
            std::string(kBulletinTitle) + "\r\nhello\r\n\r\n`2\r\nagain\r\n");
  EXPECT_EQ(memory.FilePaths(), std::vector<std::string>{"/g/mail3.dat"});
}

TEST_F(GameFilesTest, ExistingMailIsKept) {
  // The end mark is cut from mail just as it is from news; otherwise the new line would land
  // behind it.
  memory.WriteFile("/g/mail0.dat", "old mail\r\n\x1A");
  game.AppendMailEntry("0", {"new"}, kStep);
  EXPECT_EQ(memory.ReadFile("/g/mail0.dat"), "old mail\r\nnew\r\n");
}

// The game's own spelling of a mail file is the one written to.
TEST_F(GameFilesTest, MailUnderAnotherCaseIsAppendedTo) {
  memory.WriteFile("/g/MAIL0.DAT", "old mail\r\n");
  // This layer finds "/g/MAIL0.DAT" when asked for "/g/mail0.dat". Without the match the append
  // would create a second file, which the list of paths below would show.
  DosNameFileSystem names(memory);
  GameFiles dos{names, GamePaths("/g/")};
  dos.AppendMailEntry("0", {"new"}, kStep);
  EXPECT_EQ(memory.ReadFile("/g/MAIL0.DAT"), "old mail\r\nnew\r\n");
  EXPECT_EQ(memory.FilePaths(), std::vector<std::string>{"/g/MAIL0.DAT"});
}

TEST_F(GameFilesTest, MailThatCannotBeWrittenEndsTheStep) {
  // A directory in the file's place and a read-only file both give 5, while an absent parent
  // directory gives 3.
  memory.MakeDirectory("/g/mail4.dat");
  RuntimeError directory =
      ErrorOf([&] { game.AppendMailEntry("4", {"x"}, kStep); });
  EXPECT_EQ(directory.code(), 5);
  EXPECT_EQ(directory.site().offset, kStep.offset);
  EXPECT_NE(directory.detail().find("/g/mail4.dat"), std::string::npos);

  memory.WriteFile("/g/mail5.dat", "kept\r\n", 0444);
  EXPECT_EQ(ErrorOf([&] { game.AppendMailEntry("5", {"x"}, kStep); }).code(),
            5);
  // The refused append must leave the old bytes as they were.
  EXPECT_EQ(memory.ReadFile("/g/mail5.dat"), "kept\r\n");

  GameFiles elsewhere{memory, GamePaths("/absent/")};
  EXPECT_EQ(ErrorOf([&] { elsewhere.AppendMailEntry("0", {"x"}, kStep); })
                .code(),
            3);
}

// A disk that takes no more: every Write fails with 101.
class FullDisk : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  // Files are wrapped here and not in CreateNew, so a test of the full disk has to start from a
  // file that already exists.
  IoStatus Open(const std::string& path, OpenMode mode,
                std::unique_ptr<File>* file) override {
    IoStatus status = target().Open(path, mode, file);
    // The wrapper takes over the opened file, so it may be built only when the open succeeded.
    if (status.ok()) *file = std::make_unique<Full>(std::move(*file));
    return status;
  }

 private:
  class Full : public FileWrapper {
   public:
    using FileWrapper::FileWrapper;
    IoStatus Write(std::string_view) override {
      return IoStatus::Error(dos_error::kWriteFault, "disk full");
    }
    // Nothing gets written, and the outputs say so: zero bytes, starting at the present end of the
    // file. A caller that tidies up after a failed append can rely on both values.
    IoStatus Append(std::string_view, std::uint64_t* start,
                    std::size_t* written) override {
      *written = 0;
      inner().Size(start);
      return IoStatus::Error(dos_error::kWriteFault, "disk full");
    }
  };
};

TEST_F(GameFilesTest, WriteThatTheDiskCannotTakeIs101) {
  memory.WriteFile("/g/lognow.txt", "old\r\n");
  FullDisk full{memory};
  GameFiles onFullDisk{full, GamePaths("/g/")};
  RuntimeError error =
      ErrorOf([&] { onFullDisk.AppendNewsEntry("line", kStep); });
  EXPECT_EQ(error.code(), 101);
  EXPECT_EQ(error.site().offset, kStep.offset);
  EXPECT_NE(error.detail().find("/g/lognow.txt"), std::string::npos);
}

}  // namespace
}  // namespace brackwen

namespace brackwen {
namespace {

// The game, appending its own line to a file at one chosen moment of an
// append of ours: `when` names the call just before which it writes
// ("create-new", "second size", "append"). With `shortAppend` our append
// gets half of its bytes out and then the disk is full; the game's line
// comes before ours or, with `gameBehind`, right behind the half.
class GameAppendsMeanwhile : public FileSystemWrapper {
 public:
  // The memory file system is kept a second time under its own type, so that the game's writes go
  // straight to it and do not pass through this wrapper. A `when` that matches no moment, such as
  // "never", means the game does not write at a moment.
  GameAppendsMeanwhile(MemoryFileSystem& memory, std::string when)
      : FileSystemWrapper(memory), memory_(memory), when_(std::move(when)) {}

  bool shortAppend = false;
  // Has an effect only together with shortAppend, since a full append returns before this is
  // looked at.
  bool gameBehind = false;

  // Creates the file with the line in it if there is none, otherwise appends at the end. It
  // returns void because the ASSERT macros need that.
  void GameWrites(const std::string& path) {
    if (memory_.Stat(path) == EntryKind::kMissing) {
      memory_.WriteFile(path, kGameLine);
      return;
    }
    std::unique_ptr<File> file;
    std::uint64_t start = 0;
    std::size_t written = 0;
    ASSERT_TRUE(memory_.Open(path, OpenMode::kReadWrite, &file).ok());
    ASSERT_TRUE(file->Append(kGameLine, &start, &written).ok());
    file->Close();
  }
  void Moment(const std::string& what, const std::string& path) {
    if (what == when_ && !done_) {
      // Set before the write, so the game gets in once per object even if the same moment comes
      // round again.
      done_ = true;
      GameWrites(path);
    }
  }

  IoStatus Open(const std::string& path, OpenMode mode,
                std::unique_ptr<File>* file) override {
    return Wrapped(target().Open(path, mode, file), path, file);
  }
  IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
    // The game writes before the real call, so the creation meets a file that was not there when
    // the caller looked.
    Moment("create-new", path);
    return Wrapped(target().CreateNew(path, mode, file), path, file);
  }

  static constexpr const char* kGameLine = "GAME\r\n";

 private:
  // An open file that reports its size queries and appends to the owning wrapper, which decides
  // whether the game writes at that point.
  class Watched : public FileWrapper {
   public:
    Watched(GameAppendsMeanwhile& game, std::unique_ptr<File> inner, std::string path)
        : FileWrapper(std::move(inner)), game_(game), path_(std::move(path)) {}
    IoStatus Size(std::uint64_t* s) override {
      // Counted per open file. The game writes before the size is taken, so the second answer
      // already includes its line and differs from the first.
      if (++sizes_ == 2) game_.Moment("second size", path_);
      return inner().Size(s);
    }
    IoStatus Append(std::string_view d, std::uint64_t* start, std::size_t* written) override {
      game_.Moment("append", path_);
      if (!game_.shortAppend) return inner().Append(d, start, written);
      // The real append fills in start and written for the half. For the ten bytes of
      // "one\r\ntwo\r\n" that half is "one\r\n", so written is 5 although the call as a whole
      // reports an error.
      inner().Append(d.substr(0, d.size() / 2), start, written);
      if (game_.gameBehind) game_.GameWrites(path_);
      return IoStatus::Error(dos_error::kWriteFault, "disk full");
    }

   private:
    GameAppendsMeanwhile& game_;
    std::string path_;
    int sizes_ = 0;
  };

  IoStatus Wrapped(IoStatus status, const std::string& path, std::unique_ptr<File>* file) {
    if (status.ok()) *file = std::make_unique<Watched>(*this, std::move(*file), path);
    return status;
  }

  MemoryFileSystem& memory_;
  std::string when_;
  bool done_ = false;
};

TEST(GameFilesBesideTheGameTest, NoLineOfTheGameIsLostOrTornByAnAppend) {
  const std::string entry = "one\r\ntwo\r\n";
  struct Case {
    const char* label;
    const char* file;     // news or mail
    const char* before;   // nullptr: missing
    const char* when;
    bool shortAppend;
    bool gameBehind;
    std::string after;
    const char* stderrSays;  // "" when the append succeeds
  };
  const std::string game = GameAppendsMeanwhile::kGameLine;
  // In the short cases "old\r\n" ends at 5 and the half takes the file to 10. With nothing behind
  // it the file is cut back to 5. With the game's six bytes behind it the size is 16, and cutting
  // would take the game's line too, so the half stays and the error names offset 5. In the "second
  // size" case the end mark stays for the same reason: the game's line now lies behind it.
  const Case cases[] = {
      {"the game appends between our look and our write", "/g/lognow.txt", "old\r\n", "append",
       false, false, "old\r\n" + game + entry, ""},
      {"the game appends behind a mark before we cut it", "/g/lognow.txt", "old\r\n\x1a",
       "second size", false, false, "old\r\n\x1a" + game + entry, ""},
      {"a mail file appears between the look and the creation", "/g/mail3.dat", nullptr,
       "create-new", false, false, game + entry, ""},
      {"a short append with nothing behind it is cut back", "/g/lognow.txt", "old\r\n",
       "never", true, false, "old\r\n", "cut off again"},
      {"a short append with the game's line behind it stays, and says where",
       "/g/lognow.txt", "old\r\n", "never", true, true, "old\r\none\r\n" + game,
       "stay at offset 5"},
      {"a new mail file that got nothing stays, empty: nothing is deleted", "/g/mail3.dat",
       nullptr, "never", true, false, "", "cut off again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFileSystem memory;
    memory.MakeDirectory("/g");
    if (c.before) memory.WriteFile(c.file, c.before);
    GameAppendsMeanwhile seam(memory, c.when);
    seam.shortAppend = c.shortAppend;
    seam.gameBehind = c.gameBehind;
    GameFiles files(seam, GamePaths("/g/"));
    std::string error;
    // Caught by hand because some cases must succeed; error then stays empty, which is checked
    // below.
    try {
      // The news path needs a file that exists, while the mail path may create its own.
      if (std::string(c.file) == "/g/lognow.txt") {
        files.AppendLines(c.file, {"one", "two"}, kStep);
      } else {
        files.AppendMailEntry("3", {"one", "two"}, kStep);
      }
    } catch (const RuntimeError& e) {
      error = e.detail();
      EXPECT_EQ(e.code(), dos_error::kWriteFault);
    }
    EXPECT_EQ(memory.ReadFile(c.file).value_or("<missing>"), c.after);
    if (*c.stderrSays == '\0') {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.stderrSays), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace brackwen
