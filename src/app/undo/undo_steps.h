#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/undo/checked_files.h"
#include "journal/journal_file.h"
#include "journal/night_block.h"
#include "messages/game_files.h"
#include "platform/platform.h"

// What every restorer of an undo shares: the night being taken back, what
// it wrote, how far an earlier undo of it got, the console, and the steps
// that change a file with the journal's record around them.
namespace brackwen {

// True when `path` is a mail file: its last part begins with "mail".
bool IsMailPath(const std::string& path);
// True when `path` is a mail file as the night names them under gameDir,
// with or without a final '/'.
bool IsMailPath(const GamePaths& paths, const std::string& path);

// The names by which a block's files are told apart, the player file's
// as the night builds it from gameDir; `paths` must outlive them.
NightFileNames NightFileNamesOf(const GamePaths& paths);

enum class NightFileKind { kPlayers, kRoswen, kText };
// The path the undo opens for a file of `kind` the journal names `named`:
// one it builds from gameDir (marry.dat: the program's directory) and the
// bare name it knows, which `named` must be but for the bare name's letter
// case (the night finds names under any case). None for any other name.
std::optional<std::string> OwnPathOf(const GamePaths& paths, NightFileKind kind,
                                     const std::string& named);

class UndoSteps {
 public:
  // `which`: the night of `nights` to take back.
  UndoSteps(Platform& platform, FileSystem& files, std::vector<JournalNight> nights,
            std::size_t which, bool preview, GamePaths paths);

  bool preview() const { return preview_; }
  const JournalNight& night() const { return nights_[which_]; }
  const NightWrites& writes() const { return writes_; }
  const UndoProgress& progress() const { return progress_; }
  FileSystem& files() { return files_; }
  const GamePaths& paths() const { return paths_; }
  const std::vector<std::string>& left() const { return left_; }
  const std::vector<std::string>& notes() const { return notes_; }
  // The player file the journal says stands there now (the last
  // replacement it knows of, by the night or by an undo); none when it
  // cannot say.
  const std::optional<FileIdentity>& playersNow() const { return playersNow_; }

  // Why the night's block is another install's or another game's: its
  // directories are not these; none when they are or it does not say.
  std::optional<std::string> ForeignBlock();

  void Say(const std::string& line);
  // "PATH: WOULD" in a preview, else "PATH: DID".
  void Did(const std::string& path, const std::string& would, const std::string& did);
  // Something left as it is, for the list at the end.
  void Leave(const std::string& line);

  // Opens the journal for the undo's records (the undo's first, unless an
  // undo that was stopped is being finished), and closes it with the end.
  void BeginJournal();
  // `open`: no end is written, so the next --undo finishes this one.
  void EndJournal(bool partial, bool open);
  // True once a file changed between the undo's look and its change: an
  // undo run again may take it back.
  bool mayFinishLater() const { return mayFinishLater_; }

  // A file this undo has finished, or one a stopped undo left where it aimed.
  bool AlreadyDone(const std::string& path, const FileState& state);
  // The same for a file whose sum (`now`) is worked out by its caller.
  bool AlreadyDone(const std::string& path, const FileSum& now);
  // Sets `path` to `bytes` (none: removes it): by a cut when the bytes are
  // its start, else by a checked replacement. False when the game changed
  // the file meanwhile.
  bool Apply(const std::string& path, const FileState& state,
             const std::optional<std::string>& bytes);

  // The same for a change its caller makes from `from` to `to`: `change`
  // is given what makes the intent durable, and is false when the game
  // changed the file meanwhile.
  bool ApplyChange(const std::string& path, const FileSum& from, const FileSum& to,
                   const std::function<bool(const BeforeChange&)>& change);

  // The parts of Apply, for changes made together. Intend journals where
  // `path` stands and where it goes; MakeDurable flushes the journal's
  // records and every change made so far (one flush per file system), then
  // journals the files Finished since the last flush as done.
  void Intend(const std::string& path, const FileSum& from, const FileSum& to);
  void MakeDurable();
  void Finished(UndoDoneRecord done);
  void Finished(const std::string& path);
  CheckedFiles& checked() { return checked_; }

 private:
  NightWrites OwnWrites(NightWrites named);
  std::optional<FileIdentity> PlayersNow() const;
  void LeaveStranger(const std::string& named);
  void Journal(const JournalRecord& record);

  Platform& platform_;
  FileSystem& files_;
  std::vector<JournalNight> nights_;
  std::size_t which_;
  bool preview_;
  GamePaths paths_;
  std::vector<std::string> left_;
  // Only the night's own files, by the undo's own names.
  NightWrites writes_;
  UndoProgress progress_;
  std::optional<FileIdentity> playersNow_;
  bool mayFinishLater_ = false;
  JournalWriter writer_;
  std::vector<std::string> notes_;
  CheckedFiles checked_;
  // Changed, and waiting for the flush after which they count as done.
  std::vector<UndoDoneRecord> finished_;
};

}  // namespace brackwen
