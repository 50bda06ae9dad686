#include "roster/roster.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/run_error.h"

namespace brackwen {
namespace {

namespace layout = record_layout;

// Call sites of the roster, shown in the run-time error report.
constexpr Site kOpenSite{segment::kRoster, 0x0001};
constexpr Site kSizeSite{segment::kRoster, 0x0002};
constexpr Site kReadSite{segment::kRoster, 0x0003};
constexpr Site kCloseSite{segment::kRoster, 0x0004};
constexpr std::int32_t kHoldingExperience = 800000000;
constexpr std::int16_t kHoldingStrength = 2000;
constexpr std::int16_t kHoldingDefense = 2000;
constexpr std::int16_t kHoldingLevel = 12;

// True for a record named "X" whose name field held "Rehabilitation"
// before: the characters behind the new name still spell the old one's rest.
bool HoldsRestOfOldHoldingName(const PlayerRecord& record) {
  const std::string_view rest = std::string_view(kOldHoldingName).substr(1);
  const char* behindX =
      reinterpret_cast<const char*>(record.bytes().data()) + layout::kName + 2;
  return std::string_view(behindX, rest.size()) == rest;
}

// The forms a holding record takes after a night: "Rehab", the one this
// program makes, and "Rehabilitation" renamed by the game.
bool IsHoldingName(const PlayerRecord& record) {
  const std::string name = record.name();
  return name == "Rehab" ||
         (name == kHoldingName &&
          (record.altName() == "Rehab" || HoldsRestOfOldHoldingName(record)));
}

PlayerRecord MakeHoldingRecord(const HoldingDefaults& defaults) {
  PlayerRecord record;
  record.SetName(kHoldingName);
  record.SetAltName("Rehab");
  record.SetExperience(defaults.experienceLimit > 0 ? defaults.experienceLimit
                                                    : kHoldingExperience);
  record.SetStrength(defaults.strengthLimit > 0 ? defaults.strengthLimit
                                                : kHoldingStrength);
  record.SetDefense(defaults.defenseLimit > 0 ? defaults.defenseLimit
                                              : kHoldingDefense);
  record.SetWeaponName("Billy Club");
  record.SetArmorName("Bullet Proof Vest");
  record.SetExtraCount(0);
  record.SetLevel(kHoldingLevel);
  return record;
}

// The load's stop rules, walked over the records `next` hands out in the
// file's order: an on-line player or a full roster stops it, a record
// that falls short fails it. `size` is the file's, as its descriptor said.
LoadOutcome TakeRecords(std::uint64_t size, const std::string& path,
                        const std::function<bool(PlayerRecord*)>& next,
                        const HoldingDefaults& defaults, Roster* roster) {
  // Room for what the load takes, at most the capacity.
  roster->Reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(size / layout::kRecordSize + 1, kRosterCapacity)));
  std::uint64_t position = 0;
  do {
    if (roster->count() == kRosterCapacity) return LoadOutcome::kTooManyPlayers;
    PlayerRecord record;
    // At least one record is always read, so an empty file falls short too.
    if (!next(&record)) {
      throw RuntimeError(dos_error::kReadFault, kReadSite,
                         "player record cut short in " + path + " (0 of " +
                             std::to_string(layout::kRecordSize) + " bytes)");
    }
    position += layout::kRecordSize;
    roster->loadedBytes.append(reinterpret_cast<const char*>(record.bytes().data()),
                               record.bytes().size());
    roster->Append(record);
    PlayerRecord& entry = roster->entry(roster->count());
    if (entry.onlineFlag() != 0) return LoadOutcome::kPlayerOnline;
    if (IsHoldingRecord(entry)) {
      entry = AsLoaded(entry);
      roster->MarkHolding(roster->count());
    }
  } while (position < size);
  if (roster->holdingIndex() == 0) {
    // The jail needs a slot of its own.
    if (roster->count() == kRosterCapacity) return LoadOutcome::kTooManyPlayers;
    roster->AppendHolding(MakeHoldingRecord(defaults));
  }
  return LoadOutcome::kLoaded;
}

}  // namespace

LoadOutcome LoadRoster(FileSystem& files, const GamePaths& paths,
                       const HoldingDefaults& defaults, Roster* roster) {
  *roster = Roster{};
  const std::string& path = paths.playerFile();
  std::unique_ptr<File> file;
  // Opened for writing as well, so a player file the run could not replace
  // stops the run before any news is written.
  CheckAt(files.Open(path, OpenMode::kReadWrite, &file), kOpenSite,
          "cannot open", path);
  CheckAt(file->Info(&roster->playerFile), kSizeSite, "cannot query", path);
  // The whole roster in one read, and never a byte past the capacity. The
  // load still stops at a player on line and takes nothing behind it: the
  // records there are neither used nor checked, and a read that fails or
  // falls short behind it never surfaces, as when each record had a read
  // of its own.
  RecordReader reader(*file, path, kReadSite, kRosterCapacity, kRosterCapacity);
  const LoadOutcome outcome =
      TakeRecords(roster->playerFile.size, path,
                  [&](PlayerRecord* record) { return reader.Next(record); }, defaults,
                  roster);
  CheckAt(file->Close(), kCloseSite, "cannot close", path);
  return outcome;
}

LoadOutcome LoadRosterFromBytes(std::string_view bytes, const std::string& path,
                                const HoldingDefaults& defaults, Roster* roster) {
  *roster = Roster{};
  std::size_t at = 0;
  auto next = [&](PlayerRecord* record) {
    auto& into = record->bytes();
    const std::size_t held = bytes.size() - at;
    if (held == 0) return false;
    if (held < into.size()) {
      throw RuntimeError(dos_error::kReadFault, kReadSite,
                         "player record cut short in " + path + " (" +
                             std::to_string(held) + " of " +
                             std::to_string(into.size()) + " bytes)");
    }
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
    at += into.size();
    return true;
  };
  return TakeRecords(bytes.size(), path, next, defaults, roster);
}

RecordReader::RecordReader(File& file, std::string path, Site site,
                           std::size_t recordsPerRead, std::size_t mostRecords)
    : file_(file),
      path_(std::move(path)),
      site_(site),
      buffer_(recordsPerRead * layout::kRecordSize),
      unread_(mostRecords > UINT64_MAX / layout::kRecordSize
                  ? UINT64_MAX
                  : std::uint64_t{mostRecords} * layout::kRecordSize) {}

bool RecordReader::Next(PlayerRecord* record) {
  auto& bytes = record->bytes();
  while (end_ - start_ < bytes.size() && failure_.ok() && !atEnd_) Refill();
  const std::size_t held = end_ - start_;
  if (held >= bytes.size()) {
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
                bytes.size(), bytes.begin());
    start_ += bytes.size();
    return true;
  }
  CheckAt(failure_, site_, "cannot read a player record from", path_);
  if (held == 0) return false;
  throw RuntimeError(dos_error::kReadFault, site_,
                     "player record cut short in " + path_ + " (" +
                         std::to_string(held) + " of " +
                         std::to_string(bytes.size()) + " bytes)");
}

void RecordReader::Refill() {
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
            buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
            buffer_.begin());
  end_ -= start_;
  start_ = 0;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - end_, unread_));
  if (want == 0) {
    atEnd_ = true;
    return;
  }
  std::size_t got = 0;
  const IoStatus status = file_.Read(buffer_.data() + end_, want, &got);
  end_ += got;
  unread_ -= got;
  if (!status.ok()) {
    failure_ = status;
  } else if (got == 0) {
    atEnd_ = true;
  }
}

bool IsHoldingRecord(const PlayerRecord& record) {
  return record.name() == kOldHoldingName || IsHoldingName(record);
}

PlayerRecord AsLoaded(PlayerRecord record) {
  if (record.name() == kOldHoldingName) record.SetName(kHoldingName);
  return record;
}

std::string PlayerNumber(std::size_t index) {
  return std::to_string(index - 1);
}

}  // namespace brackwen
