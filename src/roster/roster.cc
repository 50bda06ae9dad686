#include "roster/roster.h"

#include <algorithm>
#include <array>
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

std::string PlayerPath(const std::string& gameDir) {
  return gameDir + kPlayerFileName;
}

constexpr std::string_view kLongHoldingName = "Rehabilitation";
constexpr std::string_view kShortHoldingName = "Rehab";
constexpr std::string_view kHoldingName = "X";

// True for a record named "X" whose name field held "Rehabilitation"
// before: the characters behind the new name still spell the old one's rest.
bool HoldsRestOfLongHoldingName(const PlayerRecord& record) {
  const std::string_view rest = kLongHoldingName.substr(1);
  const char* behindX =
      reinterpret_cast<const char*>(record.bytes().data()) + layout::kName + 2;
  return std::string_view(behindX, rest.size()) == rest;
}

PlayerRecord MakeHoldingRecord(const HoldingDefaults& defaults) {
  PlayerRecord record;
  record.SetName(kHoldingName);
  record.SetAltName(kShortHoldingName);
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

}  // namespace

LoadOutcome LoadRoster(FileSystem& files, const std::string& gameDir,
                       const HoldingDefaults& defaults, Roster* roster) {
  *roster = Roster{};
  const std::string path = PlayerPath(gameDir);
  std::unique_ptr<File> file;
  // Opened for writing as well, so a player file the run could not replace
  // stops the run before any news is written.
  CheckAt(files.Open(path, OpenMode::kReadWrite, &file), kOpenSite,
          "cannot open", path);
  std::uint64_t size = 0;
  CheckAt(file->Info(&roster->playerFile), kSizeSite, "cannot query", path);
  size = roster->playerFile.size;

  auto finish = [&](LoadOutcome outcome) {
    CheckAt(file->Close(), kCloseSite, "cannot close", path);
    return outcome;
  };

  bool holdingFound = false;
  std::uint64_t position = 0;
  // One record per read: the load stops at a player on line or at the
  // capacity without reading a byte past it.
  RecordReader reader(*file, path, kReadSite, 1);
  do {
    if (roster->count() == kRosterCapacity) {
      return finish(LoadOutcome::kTooManyPlayers);
    }
    PlayerRecord record;
    // At least one record is always read, so an empty file falls short too.
    if (!reader.Next(&record)) {
      throw RuntimeError(dos_error::kReadFault, kReadSite,
                         "player record cut short in " + path + " (0 of " +
                             std::to_string(layout::kRecordSize) + " bytes)");
    }
    position += layout::kRecordSize;
    roster->loadedBytes.append(reinterpret_cast<const char*>(record.bytes().data()),
                               record.bytes().size());
    roster->Append(record);
    PlayerRecord& entry = roster->entry(roster->count());
    if (entry.onlineFlag() != 0) return finish(LoadOutcome::kPlayerOnline);
    if (IsHoldingRecord(entry)) {
      if (entry.name() == kLongHoldingName) entry.SetName(kHoldingName);
      roster->MarkHolding(roster->count());
      holdingFound = true;
    }
  } while (position < size);

  if (!holdingFound) {
    // The jail needs a slot of its own.
    if (roster->count() == kRosterCapacity) {
      return finish(LoadOutcome::kTooManyPlayers);
    }
    roster->AppendHolding(MakeHoldingRecord(defaults));
  }
  return finish(LoadOutcome::kLoaded);
}

RecordReader::RecordReader(File& file, std::string path, Site site,
                           std::size_t recordsPerRead)
    : file_(file),
      path_(std::move(path)),
      site_(site),
      buffer_(recordsPerRead * layout::kRecordSize) {}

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
  std::size_t got = 0;
  const IoStatus status =
      file_.Read(buffer_.data() + end_, buffer_.size() - end_, &got);
  end_ += got;
  if (!status.ok()) {
    failure_ = status;
  } else if (got == 0) {
    atEnd_ = true;
  }
}

bool IsHoldingRecord(const PlayerRecord& record) {
  const std::string name = record.name();
  if (name == kLongHoldingName || name == kShortHoldingName) return true;
  // The forms a holding record takes after a night: the one this program
  // makes, and "Rehabilitation" renamed.
  return name == kHoldingName &&
         (record.altName() == kShortHoldingName || HoldsRestOfLongHoldingName(record));
}

std::string PlayerNumber(std::size_t index) {
  return std::to_string(index - 1);
}

}  // namespace brackwen
