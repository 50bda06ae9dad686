#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "roster/roster.h"

namespace brackwen {

// How the roster reached the player file.
enum class WriteBackHow {
  kReplaced,  // the game left the file alone: replaced by the roster
  kMerged,    // the game changed it: its records with tonight's changes
  kInPlace,   // a player was on-line: tonight's bytes written into it
  kConflict,  // the game changed what tonight would write: left alone
};

struct WriteBackResult {
  WriteBackHow how = WriteBackHow::kReplaced;
  std::string conflict;  // for kConflict: which entries, in plain words
};

// The player file as the game left it, with tonight's changes: each entry
// the game kept under its name gets tonight's net change of gold (exact,
// clamped once) and tonight's change of its other bytes (the holding
// record's name); records the game appended follow; a holding record
// created tonight goes at the end.
struct Merge {
  bool unchanged = false;  // the file is what the night loaded
  bool online = false;     // a player is on-line in it
  std::string conflict;    // not empty: nothing may be written
  std::string bytes;       // the file the night should leave
};
Merge MergeWithGame(const Roster& roster, const std::string& current);

// The roster's way back into the player file, in two halves.
class RosterWriteBack {
 public:
  RosterWriteBack(FileSystem& files, const GamePaths& paths,
                  std::vector<std::string>* notes = nullptr);
  // An unfinished temporary is taken away again.
  ~RosterWriteBack();
  RosterWriteBack(const RosterWriteBack&) = delete;
  RosterWriteBack& operator=(const RosterWriteBack&) = delete;

  // Before the night writes anything: the player file must be a regular
  // file with one link, and its temporary is made beside it with its
  // owner, group and mode, holding the loaded records and room for one
  // holding record, flushed. A night that could not write back so stops
  // here. Throws RuntimeError.
  void Prepare(const Roster& roster);

  // Reads the player file again until two reads agree, merges tonight's
  // changes into what the game left, and writes the result: by rename, or
  // in place when a player is on-line. A conflict writes nothing. Throws
  // RuntimeError.
  WriteBackResult Finish(const Roster& roster);

  // Run once, after the flush that makes the night's other writes durable
  // and the player file's last look, immediately before its rename (or
  // its write in place).
  void SetLastStep(std::function<void()> step) { lastStep_ = std::move(step); }

 private:
  std::string ReadAgreed(std::unique_ptr<File>* file);
  // The runs of bytes tonight changes, each run as one write.
  void IntendInPlace(File& file, const std::string& current, const std::string& wanted);
  void WriteInPlace(File& file, const std::string& current, const std::string& wanted);
  bool ReplaceWith(const std::string& bytes, const std::string& current);
  void FlushTheNight(Site site);
  WriteBackResult Conflict(std::string why);

  FileSystem& files_;
  std::string path_;
  std::vector<std::string>* notes_;
  std::unique_ptr<File> temporary_;
  std::function<void()> lastStep_;
};

// Prepare and Finish at once.
WriteBackResult WriteBackRoster(FileSystem& files, const GamePaths& paths,
                                const Roster& roster,
                                std::vector<std::string>* notes = nullptr);

}  // namespace brackwen
