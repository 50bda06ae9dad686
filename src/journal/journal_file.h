#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_parse.h"
#include "journal/records.h"
#include "platform/file_system.h"
#include "platform/replace_file.h"

// The journal of the last nights, in the program's directory: what each
// night wrote, so that --undo can take the last one back. One record a
// line; a first line names the format's version (a journal without it is
// of the first). The game never reads it.
namespace brackwen {

inline constexpr const char* kJournalFileName = "brackwen.journal";
inline constexpr std::size_t kNightsKept = 10;
// Written with the stamp, before the night reads its settings: a full
// disk stops the night there rather than in the middle of it.
inline constexpr std::size_t kJournalRoom = 128 * 1024;
// A night adds its block behind the others; only a journal grown past
// this is rewritten without its oldest nights (ten nights of 150 mailed
// players take about 300 KB).
inline constexpr std::uint64_t kJournalTrimSize = 1024 * 1024;
// The night's user's alone: it holds what the player file holds, and it
// tells a root undo which files to write.
inline constexpr std::uint32_t kJournalMode = 0600;

// The journal as it stands; none when there is no journal. `read`, when
// given, gets what the opened file is (owner and mode). Throws
// RuntimeError when it cannot be read.
JournalContents ReadJournal(FileSystem& files, FileInfo* read = nullptr);
// Why a journal with `info` is not to be trusted by a run as `user`: owned
// by another user, or writable by others. None when it may be.
std::optional<std::string> UntrustedJournal(const FileInfo& info, std::uint32_t user);

// A damaged journal is evidence: never written again without its bad
// lines. `KeepDamagedJournal` copies it beside itself, as
// brackwen.journal.damaged-ID (kJournalMode, ID the last night's id), unless
// a copy of that name stands already; `MoveDamagedJournal` moves it there,
// under a name no file has, so that a night starts a journal of its own.
// `*name`: where it is kept.
IoStatus KeepDamagedJournal(FileSystem& files, std::uint64_t id, std::string* name);
IoStatus MoveDamagedJournal(FileSystem& files, std::uint64_t id, std::string* name);
// The id the next night gets.
std::uint64_t NextNightId(const std::vector<JournalNight>& nights);

// True for a night whose block shows a write of the game's files; the
// journal knows no file of the game's itself.
using WroteGameFiles = std::function<bool(const JournalNight&)>;
// Keeps the kNightsKept last nights that wrote the game's files (an undo
// can take back any of those) and, apart from them, the kNightsKept last
// that wrote none, so that nights without a visit neither push a night
// that wrote out nor pile up; drops the rest.
void TrimNights(std::vector<JournalNight>* nights, const WroteGameFiles& wrote);

// Writes records into the journal: each at the end of what is written,
// over the room the opening reserved; syncs only when asked.
class JournalWriter {
 public:
  explicit JournalWriter(FileSystem& files, std::uint64_t trimSize = kJournalTrimSize)
      : files_(files), trimSize_(trimSize) {}
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Begins a night's block with `header`, its id set to the next one,
  // behind the journal's last line that checks (a stopped run's torn
  // line and room are cut), and reserves room behind it; the file stays
  // open. Only reads the journal's first line and its last block. A
  // journal that is missing, of the first version or past the trim size
  // is rewritten instead, trimmed, in one rename that the night's first
  // flush makes durable. The night's user owns it, with kJournalMode. A
  // journal of a newer format is left as it is; a damaged one is moved
  // aside (MoveDamagedJournal) and a new one begun. Given `user`, the
  // night's, a journal another user owns, which his undo would refuse, is
  // set aside the same way, its mode kept.
  IoStatus OpenNight(NightRecord* header, const WroteGameFiles& wrote,
                     std::optional<std::uint32_t> user = std::nullopt);
  // The same for records behind the last block (an undo's).
  IoStatus OpenBehind();
  bool open() const { return file_ != nullptr; }
  IoStatus Add(const JournalRecord& record);
  // All in one write.
  IoStatus AddAll(const std::vector<JournalRecord>& records);
  IoStatus Sync();
  IoStatus SetMode(std::uint32_t mode);
  // Cuts the room that is left, flushes (unless the caller has: a cut may
  // then keep the room) and closes.
  enum class Flush { kHere, kDone };
  IoStatus Close(Flush flush = Flush::kHere);
  // Flushes and closes with the room left behind, as a stopped run leaves
  // it: the block reads as one still to be finished, not as one cut short.
  IoStatus CloseLeavingRoom();
  // Set when OpenNight found the journal damaged or another user's: it
  // moved it aside and began a journal of its own, and says so here.
  const std::optional<std::string>& notice() const { return notice_; }

 private:
  IoStatus OpenAt(NightRecord* header, const WroteGameFiles* wrote,
                  std::optional<std::uint32_t> user);
  IoStatus Rewrite(NightRecord* header, const WroteGameFiles* wrote);
  IoStatus Replace(const std::vector<JournalNight>& nights, Durability durability);
  // `untrusted`: why the journal is set aside, when it is not damaged.
  IoStatus StartAfresh(NightRecord* header, std::uint64_t id,
                       const std::optional<std::string>& untrusted = std::nullopt);
  IoStatus AppendBehind(std::unique_ptr<File> file, std::uint64_t at, std::string text);
  IoStatus Put(const std::string& lines);

  FileSystem& files_;
  std::uint64_t trimSize_;
  std::unique_ptr<File> file_;
  std::uint64_t end_ = 0;
  std::optional<std::string> notice_;
};

}  // namespace brackwen
