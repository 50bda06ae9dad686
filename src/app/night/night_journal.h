#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace brackwen {

// The journal of the last nights, in the program's directory: what each
// night wrote, so that --undo can take the last one back. One record a
// line, words parted by blanks, each line closed by " #" and the CRC-32 of
// what stands before it; a line that does not check (a night killed in
// the middle of it) counts as never written. The game never reads it.
inline constexpr const char* kJournalFileName = "brackwen.journal";
inline constexpr std::size_t kNightsKept = 10;
// Written with the stamp, before the night reads its settings: a full
// disk stops the night there rather than in the middle of it.
inline constexpr std::size_t kJournalRoom = 128 * 1024;

std::uint32_t Crc32(std::string_view bytes);
std::string HexOf(std::uint32_t value);
// Bytes as one word: printable characters as they are, others as %XX.
std::string EscapeWord(std::string_view bytes);
std::optional<std::string> UnescapeWord(std::string_view word);

// One record: its words, unescaped; the first names the kind.
using JournalRecord = std::vector<std::string>;
std::string RecordLine(const JournalRecord& record);
// Nothing for a line that does not check.
std::optional<JournalRecord> ParseRecordLine(std::string_view line);

// One night's block: its "night" record first, then what it did, then the
// records of the undo that took it back.
struct JournalNight {
  std::uint64_t id = 0;
  std::vector<JournalRecord> records;
};
std::vector<JournalNight> ParseJournal(std::string_view text);
std::string JournalText(const std::vector<JournalNight>& nights);
// The journal as it stands; none when there is no journal. Throws
// RuntimeError when it cannot be read.
std::vector<JournalNight> ReadJournal(FileSystem& files);

// The word after `key` in `record`, or "".
std::string WordAfter(const JournalRecord& record, std::string_view key);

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
  // open. The night's user owns it; it keeps the old journal's mode, or
  // 0600 at first, until SetMode.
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

// What opens a night's block: "night ID day YYYYMMDD at SECONDS seed S
// args N ARG...".
JournalRecord NightRecord(std::uint64_t id, const CalendarDate& day,
                          std::int64_t at, std::optional<std::uint32_t> seed,
                          const std::vector<std::string>& args);

// The journal at the file-system seam: every write of the night passes
// here and is recorded before it reaches the file. The block begins (and
// its room is reserved) with the first write, the stamp's.
class JournalRecorder : public FileSystemWrapper {
 public:
  // `header`: the night record without its id.
  JournalRecorder(FileSystem& target, const CalendarDate& day, std::int64_t at,
                  std::optional<std::uint32_t> seed, std::vector<std::string> args);
  ~JournalRecorder() override;

  // Closes the block with how the night ended; nothing when it wrote
  // nothing. Returns a failure of the journal's own.
  IoStatus Finish(const JournalRecord& end);
  bool began() const { return writer_.open(); }

  IoStatus Open(const std::string& path, OpenMode mode,
                std::unique_ptr<File>* file) override;
  IoStatus Create(const std::string& path, std::unique_ptr<File>* file) override;
  IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override;
  IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                           std::unique_ptr<File>* file) override;
  IoStatus Delete(const std::string& path) override;
  IoStatus Rename(const std::string& from, const std::string& to) override;
  IoStatus ResolveLink(const std::string& path, std::string* target) override;

  // For the watched files: records before a write reaches a game file.
  IoStatus Record(const JournalRecord& record, const std::string& path);
  std::string OriginalOf(const std::string& path) const;
  // The records of a change of the player file from `before` to `after`
  // (the records from `firstIndex` on).
  std::vector<JournalRecord> PlayerChanges(const std::string& before,
                                           const std::string& after,
                                           std::size_t firstIndex) const;

 private:
  IoStatus Begin();
  IoStatus NotePlayerFile(File& file);

  JournalWriter writer_;
  JournalRecord header_;
  std::optional<IoStatus> failed_;
  bool synced_ = false;
  bool modeSet_ = false;
  std::map<std::string, std::string> links_;  // a link's target -> the link
};

struct RunEnd;
// What closes a night's block: "end KIND exit CODE visit yes|no|- fines N
// compensation N".
JournalRecord EndRecord(const RunEnd& end);

// True when the player file is `path` (its name, in any case).
bool IsPlayerFilePath(const std::string& path);

}  // namespace brackwen
