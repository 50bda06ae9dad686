/*
 * Keeps two nights from running over one program directory or one game by holding exclusive file
 * locks, and words the refusal when another process has one. Program lock and game lock both go
 * through Take, which tries the lock, waits where waiting may help, and then writes the night's
 * note into the file. A refused night reads the holder's note through Refusal to say who holds the
 * lock and whether it seems to hang.
 */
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

// A negative age, as after a clock was set back, counts as 0. The division drops the rest: 119
// stays "119 seconds", 120 gives "2 minutes", 7199 "119 minutes" and 7200 "2 hours".
std::string AgeText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 120) return std::to_string(seconds) + " seconds";
  if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " minutes";
  return std::to_string(seconds / 3600) + " hours";
}

}  // namespace

// An ok status also covers a lock that another holds, which Take tells by the empty attempt.held.
// Any other status is thrown as access denied, whatever its own code was.
void CheckLock(const IoStatus& status, Site site, const std::string& path) {
  if (status.ok()) return;
  IoStatus denied = status;
  denied.dosError = dos_error::kAccessDenied;
  throw ErrorAt(denied, site, "cannot lock", path);
}

std::string HolderNote(std::uint32_t processId, std::int64_t started) {
  // Ten columns hold the largest 32-bit pid and twenty the smallest 64-bit time with its sign, so
  // neither number shifts what follows it.
  return "brackwen night: pid " + PaddedNumber(processId, 10) + " started " +
         PaddedNumber(started, 20) + " (" + UtcText(started) + ")\n";
}

std::optional<Holder> ReadHolderNote(std::string_view note) {
  const std::size_t pid = note.find("pid ");
  const std::size_t started = note.find(" started ");
  if (pid == std::string_view::npos || started == std::string_view::npos) return std::nullopt;
  try {
    Holder holder;
    // In a note from HolderNote "pid " stands at 16 and " started " at 30, which leaves 30 - 16 -
    // 4 = 10 columns; stoul skips the padding blanks.
    holder.processId = static_cast<std::uint32_t>(
        std::stoul(std::string(note.substr(pid + 4, started - pid - 4))));
    // The 21 characters take in the blank behind the number, where stoll stops.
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

std::string GameLockPath(const std::string& gameDirectory) {
  if (gameDirectory.empty()) return kGameLockFileName;
  return gameDirectory + (gameDirectory.back() == '/' ? "" : "/") + kGameLockFileName;
}

std::optional<LockRefusal> NightLock::TakeProgramLock() {
  return Take(kLockFileName, kLockFileName, kProgramLockSite, &program_);
}

std::optional<LockRefusal> NightLock::TakeGameLock(const std::string& gameDirectory) {
  // Both tests are needed: after a refusal gameDirectory_ still names the earlier directory, but
  // game_ is empty, so its lock is tried again.
  if (game_ && gameDirectory_ == gameDirectory) return std::nullopt;
  game_.reset();
  const std::string shown = "the game directory " + (gameDirectory.empty() ? "." : gameDirectory);
  std::optional<LockRefusal> refusal =
      Take(GameLockPath(gameDirectory), shown, kGameLockSite, &game_);
  if (!refusal) gameDirectory_ = gameDirectory;
  return refusal;
}

std::optional<LockRefusal> NightLock::Take(const std::string& path, const std::string& shown,
                                           Site site, std::unique_ptr<HeldLock>* held) {
  constexpr int kLookEvery = 250;
  LockAttempt attempt;
  int waited = 0;
  // A note that looks stuck may be a holder that has just taken the lock
  // and not yet written its own: look once more a moment later.
  for (int stuckLooks = 0;;) {
    CheckLock(platform_.files.LockFile(path, LockKind::kExclusive, &attempt), site, path);
    if (attempt.held) break;
    // Twenty pauses of 250 ms use up the 5000; waited is never set back, so a later shared holder
    // gets only what is left.
    if (!attempt.heldExclusively && waited < kSharedHolderWaitMilliseconds) {
      platform_.process.Pause(kLookEvery);
      waited += kLookEvery;
      continue;
    }
    // A preview writes its note as it takes the lock, and the wait above
    // gave it time to: no second look.
    LockRefusal refusal = Refusal(attempt, shown, site);
    // Only a stuck exclusive holder gets a second look: the first makes stuckLooks 1 and pauses,
    // the second makes it 2 and returns.
    if (!refusal.stuck || !attempt.heldExclusively || ++stuckLooks == 2) return refusal;
    platform_.process.Pause(1000);
  }
  *held = std::move(attempt.held);
  CheckAt((*held)->WriteNote(HolderNote(platform_.process.ProcessId(), platform_.process.Now())),
          kNoteSite, "cannot write", path);
  return std::nullopt;
}

LockRefusal NightLock::Refusal(const LockAttempt& attempt, const std::string& shown, Site site) {
  const std::int64_t now = platform_.process.Now();
  const auto since = [now](const Holder& holder) {
    return "pid " + std::to_string(holder.processId) + ", started " + UtcText(holder.started) +
           ", " + AgeText(now - holder.started) + " ago";
  };
  const std::string limit = std::to_string(kStuckNightSeconds / 60) + " minutes";
  LockRefusal refusal;
  if (!attempt.heldExclusively) {
    // A shared holder writes no note: the system names it, and the one
    // that has run longest tells whether any is stuck.
    refusal.detail = shown + " is held by a --check, --dry-run or --undo -n";
    if (!attempt.holders.empty()) {
      // Relies on LockFile listing the holder that has run longest first.
      const LockHolder& oldest = attempt.holders.front();
      refusal.detail += " (pid " + std::to_string(oldest.processId) + " " + oldest.command +
                        ", started " + UtcText(oldest.started) + ", " +
                        AgeText(now - oldest.started) + " ago)";
      // Exactly 3600 seconds is still within the limit, 3601 is stuck.
      if (now - oldest.started > kStuckNightSeconds) {
        refusal.stuck = true;
        refusal.detail += ", longer than one takes (" + limit +
                          "): find out why it hangs (a network file system?) or end it";
      }
    }
    return refusal;
  }
  const bool ours = site.offset == kProgramLockSite.offset;
  const std::optional<Holder> holder = ReadHolderNote(attempt.note);
  // An empty or damaged note counts as one not yet written; stuck stays false, so Take refuses
  // without a second look.
  if (!holder) {
    refusal.detail = ours ? shown + " is held by a night that has just started"
                          : shown + " is locked by a night of another brackwen directory "
                                    "that has just started";
    return refusal;
  }
  refusal.detail = ours ? shown + " is held by the night of " + since(*holder)
                        : shown + " is locked by a night of another brackwen directory, " +
                              since(*holder);
  if (now - holder->started > kStuckNightSeconds) {
    refusal.stuck = true;
    refusal.detail += ", longer than a night takes (" + limit +
                      "): find out why it hangs (a network file system?) or end it";
  }
  return refusal;
}

}  // namespace brackwen
