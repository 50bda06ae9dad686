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
constexpr Site kModeSite{segment::kRoster, 0x0010};
constexpr Site kCreateTempSite{segment::kRoster, 0x0011};
constexpr Site kWriteSite{segment::kRoster, 0x0012};
constexpr Site kSyncSite{segment::kRoster, 0x0013};
constexpr Site kCloseTempSite{segment::kRoster, 0x0014};
constexpr Site kRenameSite{segment::kRoster, 0x0015};
constexpr Site kSyncDirectorySite{segment::kRoster, 0x0016};

constexpr std::string_view kTempInfix = ".brackwen-";
constexpr int kTempNameTries = 10000;

constexpr std::int32_t kHoldingExperience = 800000000;
constexpr std::int16_t kHoldingStrength = 2000;
constexpr std::int16_t kHoldingDefense = 2000;
constexpr std::int16_t kHoldingLevel = 12;

std::string PlayerPath(const std::string& gameDir) {
  return gameDir + kPlayerFileName;
}

bool IsHoldingName(const PlayerRecord& record) {
  const std::string name = record.name();
  return name == "Rehab" || (name == "X" && record.altName() == "Rehab");
}

PlayerRecord MakeHoldingRecord(const HoldingDefaults& defaults) {
  PlayerRecord record;
  record.SetName("X");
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

std::string TempName(const std::string& target, int number) {
  std::string digits = std::to_string(number);
  while (digits.size() < 4) digits.insert(digits.begin(), '0');
  return target + std::string(kTempInfix) + digits;
}

// Creates a fresh file beside `target` under a name nobody uses yet.
std::string CreateTempBeside(FileSystem& files, const std::string& target,
                             std::uint32_t mode, std::unique_ptr<File>* file) {
  IoStatus last;
  std::string candidate;
  for (int number = 0; number < kTempNameTries; ++number) {
    candidate = TempName(target, number);
    if (files.Stat(candidate) != EntryKind::kMissing) continue;
    last = files.CreateNew(candidate, mode, file);
    if (last.ok()) return candidate;
    // Someone took the name between the look and the creation.
    if (files.Stat(candidate) != EntryKind::kMissing) continue;
    throw ErrorAt(last, kCreateTempSite, "cannot create", candidate);
  }
  throw RuntimeError(dos_error::kAccessDenied, kCreateTempSite,
                     "no free temporary name beside " + target);
}

void WriteRecords(File& file, const std::string& path, const Roster& roster) {
  for (std::size_t index = 1; index <= roster.count(); ++index) {
    const auto& bytes = roster.entry(index).bytes();
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()),
                                bytes.size());
    CheckAt(file.Write(data), kWriteSite, "cannot write the roster to", path);
  }
  CheckAt(file.Sync(), kSyncSite, "cannot flush", path);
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
  CheckAt(file->Size(&size), kSizeSite, "cannot measure", path);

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
    roster->Append(record);
    PlayerRecord& entry = roster->entry(roster->count());
    if (entry.onlineFlag() != 0) return finish(LoadOutcome::kPlayerOnline);
    if (entry.name() == "Rehabilitation") {
      entry.SetName("X");
      roster->MarkHolding(roster->count());
      holdingFound = true;
    } else if (IsHoldingName(entry)) {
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

void WriteBackRoster(FileSystem& files, const std::string& gameDir,
                     const Roster& roster) {
  const std::string target = PlayerPath(gameDir);
  std::uint32_t mode = 0;
  CheckAt(files.GetMode(target, &mode), kModeSite,
          "cannot read the permissions of", target);

  std::unique_ptr<File> file;
  const std::string temp = CreateTempBeside(files, target, mode, &file);
  // Until the rename, player.dat is untouched; any failure before it only
  // has to take the temporary file away again.
  try {
    WriteRecords(*file, temp, roster);
    IoStatus closed = file->Close();
    file.reset();
    CheckAt(closed, kCloseTempSite, "cannot close", temp);
    CheckAt(files.Rename(temp, target), kRenameSite, "cannot replace",
            target);
  } catch (const RuntimeError&) {
    if (file) file->Close();
    file.reset();
    files.Delete(temp);
    throw;
  }
  const IoStatus synced = files.SyncDirectory(DirectoryOf(target));
  if (!synced.ok()) {
    throw ErrorAt(synced, kSyncDirectorySite,
                  "the roster was written but may not survive a power cut:",
                  target);
  }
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

std::string PlayerNumber(std::size_t index) {
  return std::to_string(index - 1);
}

}  // namespace brackwen
