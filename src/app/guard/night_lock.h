#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/run_error.h"

namespace brackwen {

inline constexpr Site kProgramLockSite{segment::kApp, 0x0030};
inline constexpr Site kGameLockSite{segment::kApp, 0x0031};

// A failure to lock is never a night without the lock: anything but
// "held by another" throws error 5.
void CheckLock(const IoStatus& status, Site site, const std::string& path);

// The lock file in the program's directory that keeps nights apart. It is
// never followed through a link, never cut and never removed.
inline constexpr const char* kLockFileName = "brackwen.lock";
// The lock file in the game's directory that keeps two installs over one
// game apart, kept as brackwen.lock is. A name no DOS program can make, so
// never one of the game's, and not brackwen.lock, so that a game directory
// that is the program's own holds both.
inline constexpr const char* kGameLockFileName = "brackwen-game.lock";
// How long a night waits for a --check, --dry-run or --undo -n that holds
// a lock (shared) before it calls the lock busy.
inline constexpr int kSharedHolderWaitMilliseconds = 5000;
// A night, or a --check, --dry-run or --undo -n, that has held the lock
// longer than this is stuck: one takes seconds, a slow disk a few minutes.
inline constexpr std::int64_t kStuckNightSeconds = 60 * 60;

// What the night holding a lock writes into it, always of one length.
std::string HolderNote(std::uint32_t processId, std::int64_t started);
struct Holder {
  std::uint32_t processId = 0;
  std::int64_t started = 0;
};
std::optional<Holder> ReadHolderNote(std::string_view note);
// "2026-12-22 08:21:28 UTC".
std::string UtcText(std::int64_t seconds);

// Why a night could not have its lock, for the end of the run.
struct LockRefusal {
  bool stuck = false;  // the holder started longer ago than the limit
  std::string detail;  // the line for standard error
};

// The locks of one night: the lock file, and the game directory once the
// settings name it. Both go when this goes. A
// failure to lock other than "held by another" throws error 5.
class NightLock {
 public:
  explicit NightLock(Platform& platform) : platform_(platform) {}
  std::optional<LockRefusal> TakeProgramLock();
  // Taking the same directory's lock again keeps the one held.
  std::optional<LockRefusal> TakeGameLock(const std::string& gameDirectory);

 private:
  // Locks the file `path`, named `shown` in messages, for the night and
  // writes the night's note; a preview's shared hold is waited for a few
  // seconds.
  std::optional<LockRefusal> Take(const std::string& path, const std::string& shown, Site site,
                                  std::unique_ptr<HeldLock>* held);
  LockRefusal Refusal(const LockAttempt& attempt, const std::string& shown, Site site);

  Platform& platform_;
  std::unique_ptr<HeldLock> program_;
  std::unique_ptr<HeldLock> game_;
  std::optional<std::string> gameDirectory_;
};


// The directory that holds the game's files: gameDir is a raw prefix, so
// it is the directory part of gameDir + a file name ("" for the current).
std::string GameDirectoryOf(const std::string& gameDir);
// The game directory's lock file, in the directory GameDirectoryOf gives.
std::string GameLockPath(const std::string& gameDirectory);


}  // namespace brackwen
