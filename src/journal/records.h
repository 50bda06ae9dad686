#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "journal/line_format.h"
#include "platform/file_system.h"

// The journal's records, one struct a kind. Each kind is one word on disk
// (the undo's, "undo ID word"), all of them in one table in records.cc;
// the encoder and the decoder share it, and the decoder refuses a record
// whose words are not exactly what its encoder writes.
namespace brackwen {

// Never renumbered: tests and tools may hold these values.
enum class RecordKind : std::uint8_t {
  kFormat = 1,
  kNight = 2,
  kEnd = 3,
  kAppend = 4,
  kAppended = 5,
  kCut = 6,
  kPatch = 7,
  kPatched = 8,
  kReplace = 9,
  kReplaced = 10,
  kCreate = 11,
  kCreateFailed = 12,
  kDelete = 13,
  kDeleted = 14,
  kGold = 15,
  kHoldingRenamed = 16,
  kHoldingCreated = 17,
  kUndoBegin = 18,
  kUndoStep = 19,
  kUndoDone = 20,
  kUndoEnd = 21,
  kGame = 22,
};

// The kinds an undo writes, "undo ID word" on disk.
constexpr bool IsUndoKind(RecordKind kind) {
  return kind >= RecordKind::kUndoBegin && kind <= RecordKind::kUndoEnd;
}

// The largest offset or length a record may name: far beyond any game
// file, far below an overflow when two are added.
inline constexpr std::uint64_t kMostFileBytes = std::uint64_t{1} << 48;
// The largest night id: ids count nights, one more each.
inline constexpr std::uint64_t kMostNightId = std::uint64_t{1} << 48;
// The largest roster entry and gold change a record may name.
inline constexpr std::uint64_t kMostEntryIndex = std::uint64_t{1} << 32;
inline constexpr std::int64_t kMostGoldChange = std::int64_t{1} << 32;

// A file's size and checksum, or that it is missing: "SIZE:CRC" or
// "missing".
struct FileSum {
  bool exists = false;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  auto operator<=>(const FileSum&) const = default;
};
FileSum SumOfBytes(std::string_view bytes);
std::string SumText(const FileSum& sum);

// The journal's first line: its format's version.
struct FormatRecord {
  static constexpr RecordKind kKind = RecordKind::kFormat;
  std::uint32_t version = 0;
  bool operator==(const FormatRecord&) const = default;
};

// Opens a night's block.
struct NightRecord {
  static constexpr RecordKind kKind = RecordKind::kNight;
  std::uint64_t id = 0;
  std::string day;  // YYYYMMDD
  std::int64_t at = 0;  // seconds since 1970
  std::optional<std::uint32_t> seed;
  std::vector<std::string> args;
  bool operator==(const NightRecord&) const = default;
};

// Closes a night's block: how it ended.
struct EndRecord {
  static constexpr RecordKind kKind = RecordKind::kEnd;
  std::string how;  // the end's name, lower-case words joined by '-'
  int exitCode = 0;
  std::optional<bool> visit;
  std::int64_t fines = 0;
  std::int64_t compensation = 0;
  bool operator==(const EndRecord&) const = default;
};

// Before an append reaches a file: where the file ended, what goes.
struct AppendRecord {
  static constexpr RecordKind kKind = RecordKind::kAppend;
  std::string path;
  std::uint64_t at = 0;
  std::uint64_t length = 0;
  std::uint32_t crc = 0;
  bool operator==(const AppendRecord&) const = default;
};

// After it: where it went and how much of it.
struct AppendedRecord {
  static constexpr RecordKind kKind = RecordKind::kAppended;
  std::string path;
  std::uint64_t at = 0;
  std::uint64_t length = 0;
  bool operator==(const AppendedRecord&) const = default;
};

// A file cut at `at`; `removed` the bytes that stood behind.
struct CutRecord {
  static constexpr RecordKind kKind = RecordKind::kCut;
  std::string path;
  std::uint64_t at = 0;
  std::string removed;
  bool operator==(const CutRecord&) const = default;
};

// A write into the player file in place.
struct PatchRecord {
  static constexpr RecordKind kKind = RecordKind::kPatch;
  std::string path;
  std::uint64_t at = 0;
  std::uint64_t length = 0;
  std::uint32_t crc = 0;
  bool operator==(const PatchRecord&) const = default;
};

// A whole file about to be replaced: what it becomes, and either the
// bytes it had (`before`) or, for the player file, what it was (`from`).
struct ReplaceRecord {
  static constexpr RecordKind kKind = RecordKind::kReplace;
  std::string path;
  std::uint64_t afterSize = 0;
  std::uint32_t afterCrc = 0;
  std::optional<std::string> before;
  std::optional<FileSum> from;
  bool operator==(const ReplaceRecord&) const = default;
};

// Records that name only a file.
template <RecordKind K>
struct PathRecord {
  static constexpr RecordKind kKind = K;
  std::string path;
  bool operator==(const PathRecord&) const = default;
};
using PatchedRecord = PathRecord<RecordKind::kPatched>;
using ReplacedRecord = PathRecord<RecordKind::kReplaced>;
using CreateRecord = PathRecord<RecordKind::kCreate>;
using CreateFailedRecord = PathRecord<RecordKind::kCreateFailed>;
using DeleteRecord = PathRecord<RecordKind::kDelete>;
using DeletedRecord = PathRecord<RecordKind::kDeleted>;

// A roster entry's gold changed by the night, under the name it left.
struct GoldRecord {
  static constexpr RecordKind kKind = RecordKind::kGold;
  std::uint64_t index = 0;  // from 1
  std::int64_t change = 0;
  std::string name;
  // A checksum of the entry's bytes that neither the night nor the game's
  // play change, as the night left them; none in an older journal.
  std::optional<std::uint32_t> record = std::nullopt;
  bool operator==(const GoldRecord&) const = default;
};

struct HoldingRenamedRecord {
  static constexpr RecordKind kKind = RecordKind::kHoldingRenamed;
  std::uint64_t index = 0;
  std::string from;
  std::string to;
  bool operator==(const HoldingRenamedRecord&) const = default;
};

struct HoldingCreatedRecord {
  static constexpr RecordKind kKind = RecordKind::kHoldingCreated;
  std::uint64_t index = 0;
  std::uint32_t crc = 0;  // of the record's bytes
  std::string name;
  bool operator==(const HoldingCreatedRecord&) const = default;
};

// An undo's records, in the block of the night `id` they take back.
struct UndoBeginRecord {
  static constexpr RecordKind kKind = RecordKind::kUndoBegin;
  std::uint64_t id = 0;
  std::int64_t at = 0;
  bool operator==(const UndoBeginRecord&) const = default;
};

// Before the undo changes a file: where it stands and where it goes.
struct UndoStepRecord {
  static constexpr RecordKind kKind = RecordKind::kUndoStep;
  std::uint64_t id = 0;
  std::string path;
  FileSum from;
  FileSum to;
  bool operator==(const UndoStepRecord&) const = default;
};

struct UndoDoneRecord {
  static constexpr RecordKind kKind = RecordKind::kUndoDone;
  std::uint64_t id = 0;
  std::string path;
  // The file the undo left there, when it replaced it.
  std::optional<FileIdentity> as;
  bool operator==(const UndoDoneRecord&) const = default;
};

struct UndoEndRecord {
  static constexpr RecordKind kKind = RecordKind::kUndoEnd;
  std::uint64_t id = 0;
  bool complete = false;
  bool operator==(const UndoEndRecord&) const = default;
};

// The files a night's block belongs to: the program's directory (the
// journal's) and the game's, and the player file as the night found it or,
// after its write-back, as that left it.
struct GameRecord {
  static constexpr RecordKind kKind = RecordKind::kGame;
  FileIdentity program;
  FileIdentity directory;
  std::optional<FileIdentity> players;
  std::optional<std::uint32_t> names;  // of the records the write-back left
  // The player file's size a write-back in place left (a replacement's
  // record says it already).
  std::optional<std::uint64_t> size = std::nullopt;
  bool operator==(const GameRecord&) const = default;
};

using JournalRecord =
    std::variant<FormatRecord, NightRecord, EndRecord, AppendRecord, AppendedRecord, CutRecord,
                 PatchRecord, PatchedRecord, ReplaceRecord, ReplacedRecord, CreateRecord,
                 CreateFailedRecord, DeleteRecord, DeletedRecord, GoldRecord,
                 HoldingRenamedRecord, HoldingCreatedRecord, UndoBeginRecord, UndoStepRecord,
                 UndoDoneRecord, UndoEndRecord, GameRecord>;

RecordKind KindOf(const JournalRecord& record);
// The night an undo's record belongs to; none for any other record.
std::optional<std::uint64_t> UndoneNightOf(const JournalRecord& record);

JournalWords EncodeRecord(const JournalRecord& record);
// None, and `*why` says what is wrong, for words that are no record.
std::optional<JournalRecord> DecodeRecord(const JournalWords& words, std::string* why);

// The line of a record, checksum and line end included.
std::string RecordLine(const JournalRecord& record);

}  // namespace brackwen
