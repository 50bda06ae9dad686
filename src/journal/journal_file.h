#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/records.h"
#include "platform/file_system.h"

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
// 1: no format line. 2: the format line.
inline constexpr std::uint32_t kJournalVersion = 2;
// The night's user's alone: it holds what the player file holds, and it
// tells a root undo which files to write.
inline constexpr std::uint32_t kJournalMode = 0600;

// One night's block: its night record, then what it did, then the records
// of the undo that took it back.
struct JournalNight {
  NightRecord header;
  std::vector<JournalRecord> records;
  // Lines of the block that check but hold no record: written back as
  // they stand, before records[before].
  struct KeptLine {
    std::size_t before = 0;
    std::string line;
  };
  std::vector<KeptLine> kept;
};

struct DamagedLine {
  enum class Kind {
    kBadChecksum,  // in the middle: a torn tail is no damage
    kNoRecord,     // checks, but holds no record the decoder takes
    kOutsideNight, // a record in front of the first night
    kOutOfOrder,   // a night whose id is not above the one before
    kNewerFormat,  // the format line names a version this program does not read
  };
  Kind kind = Kind::kBadChecksum;
  std::size_t line = 0;  // from 1
  std::string why;
};

struct JournalContents {
  std::uint32_t version = 1;
  std::vector<JournalNight> nights;
  std::vector<DamagedLine> damaged;
  bool tornTail = false;  // a line the last write left unfinished
};

JournalContents ParseJournal(std::string_view text);
// The format line and the nights.
std::string JournalText(const std::vector<JournalNight>& nights);
// The journal as it stands; none when there is no journal. `read`, when
// given, gets what the opened file is (owner and mode). Throws
// RuntimeError when it cannot be read.
JournalContents ReadJournal(FileSystem& files, FileInfo* read = nullptr);
// Why a journal with `info` is not to be trusted by a run as `user`: owned
// by another user, or writable by others. None when it may be.
std::optional<std::string> UntrustedJournal(const FileInfo& info, std::uint32_t user);

// The first damage that makes the journal unreadable as a whole story: a
// line that checks but is no record, nights out of order, or a newer
// format. Null when none.
const DamagedLine* UnreadableDamage(const JournalContents& contents);

// The id the next night gets.
std::uint64_t NextNightId(const std::vector<JournalNight>& nights);
// Drops the oldest nights so that one more keeps kNightsKept.
void MakeRoomForOneMore(std::vector<JournalNight>* nights);

// Writes records into the journal: each at the end of what is written,
// over the room the opening reserved; syncs only when asked.
class JournalWriter {
 public:
  explicit JournalWriter(FileSystem& files) : files_(files) {}
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Replaces the journal by `nights` (the last of them the one being
  // written) and room behind, in one rename, flushed; the file stays
  // open. The night's user owns it, with kJournalMode.
  IoStatus Open(const std::vector<JournalNight>& nights);
  bool open() const { return file_ != nullptr; }
  IoStatus Add(const JournalRecord& record);
  IoStatus Sync();
  IoStatus SetMode(std::uint32_t mode);
  // Cuts the room that is left, flushes and closes.
  IoStatus Close();

 private:
  FileSystem& files_;
  std::unique_ptr<File> file_;
  std::uint64_t end_ = 0;
};

}  // namespace brackwen
