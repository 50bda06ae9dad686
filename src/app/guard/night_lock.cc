#include "app/guard/night_lock.h"

#include <ctime>

#include "messages/game_files.h"
#include "platform/dos_names.h"
#include "platform/run_error.h"
#include "settings/settings.h"

namespace brackwen {
namespace {

constexpr Site kNoteSite{segment::kApp, 0x0032};

std::string PaddedNumber(std::int64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string AgeText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 120) return std::to_string(seconds) + " seconds";
  if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " minutes";
  return std::to_string(seconds / 3600) + " hours";
}

}  // namespace

void CheckLock(const IoStatus& status, Site site, const std::string& path) {
  if (status.ok()) return;
  IoStatus denied = status;
  denied.dosError = dos_error::kAccessDenied;
  throw ErrorAt(denied, site, "cannot lock", path);
}

std::string HolderNote(std::uint32_t processId, std::int64_t started) {
  return "brackwen night: pid " + PaddedNumber(processId, 10) + " started " +
         PaddedNumber(started, 20) + " (" + UtcText(started) + ")\n";
}

std::optional<Holder> ReadHolderNote(std::string_view note) {
  const std::size_t pid = note.find("pid ");
  const std::size_t started = note.find(" started ");
  if (pid == std::string_view::npos || started == std::string_view::npos) return std::nullopt;
  try {
    Holder holder;
    holder.processId = static_cast<std::uint32_t>(
        std::stoul(std::string(note.substr(pid + 4, started - pid - 4))));
    holder.started = std::stoll(std::string(note.substr(started + 9, 21)));
    return holder;
  } catch (const std::exception&) {
    return std::nullopt;  // a damaged note tells nothing
  }
}

std::string UtcText(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (::gmtime_r(&time, &utc) == nullptr) return "an unknown time";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

std::string GameDirectoryOf(const std::string& gameDir) {
  return GamePaths(gameDir).Directory();
}

std::optional<LockRefusal> NightLock::TakeProgramLock() {
  return Take(kLockFileName, kProgramLockSite, &program_, [&](LockAttempt* attempt) {
    return platform_.files.LockFile(kLockFileName, LockKind::kExclusive, attempt);
  });
}

std::optional<LockRefusal> NightLock::TakeGameLock(const std::string& gameDirectory) {
  if (game_ && gameDirectory_ == gameDirectory) return std::nullopt;
  game_.reset();
  const std::string shown = gameDirectory.empty() ? "." : gameDirectory;
  std::optional<LockRefusal> refusal =
      Take("the game directory " + shown, kGameLockSite, &game_, [&](LockAttempt* attempt) {
        return platform_.files.LockDirectory(gameDirectory, LockKind::kExclusive, attempt);
      });
  if (!refusal) gameDirectory_ = gameDirectory;
  return refusal;
}

std::optional<LockRefusal> NightLock::Take(
    const std::string& path, Site site, std::unique_ptr<HeldLock>* held,
    const std::function<IoStatus(LockAttempt*)>& lock) {
  constexpr int kLookEvery = 250;
  LockAttempt attempt;
  int waited = 0;
  // A note that looks stuck may be a holder that has just taken the lock
  // and not yet written its own: look once more a moment later.
  for (int stuckLooks = 0;;) {
    CheckLock(lock(&attempt), site, path);
    if (attempt.held) break;
    if (!attempt.heldExclusively && waited < kSharedHolderWaitMilliseconds) {
      platform_.process.Pause(kLookEvery);
      waited += kLookEvery;
      continue;
    }
    const std::optional<LockRefusal> refusal =
        !attempt.heldExclusively || site.offset == kProgramLockSite.offset
            ? Refusal(attempt, path)
            : LockRefusal{false, path + " is locked by a night of another brackwen directory"};
    if (!refusal->stuck || !attempt.heldExclusively || ++stuckLooks == 2) return refusal;
    platform_.process.Pause(1000);
  }
  *held = std::move(attempt.held);
  if (site.offset == kProgramLockSite.offset) {  // a directory holds no note
    CheckAt((*held)->WriteNote(HolderNote(platform_.process.ProcessId(), platform_.process.Now())),
            kNoteSite, "cannot write", path);
  }
  return std::nullopt;
}

std::optional<LockRefusal> NightLock::Refusal(const LockAttempt& attempt,
                                              const std::string& path) {
  LockRefusal refusal;
  if (!attempt.heldExclusively) {
    refusal.detail = path + " is held by a --check, --dry-run or --undo -n";
    return refusal;
  }
  const std::optional<Holder> holder = ReadHolderNote(attempt.note);
  if (!holder) {
    refusal.detail = path + " is held by a night that has just started";
    return refusal;
  }
  const std::int64_t age = platform_.process.Now() - holder->started;
  refusal.detail = path + " is held by the night of pid " +
                   std::to_string(holder->processId) + ", started " +
                   UtcText(holder->started) + ", " + AgeText(age) + " ago";
  if (age > kStuckNightSeconds) {
    refusal.stuck = true;
    refusal.detail += ", longer than a night takes (" +
                      std::to_string(kStuckNightSeconds / 60) +
                      " minutes): find out why it hangs (a network file system?) or end it";
  }
  return refusal;
}

}  // namespace brackwen
