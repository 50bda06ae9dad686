#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace brackwen {

// The lock file in the program's directory that keeps nights apart. It is
// never followed through a link, never cut and never removed.
inline constexpr const char* kLockFileName = "brackwen.lock";
// A night that has held the lock longer than this is stuck: one takes
// seconds, a slow disk a few minutes.
inline constexpr std::int64_t kStuckNightSeconds = 60 * 60;

// What the holder of the lock writes into it, always of one length.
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

// The locks of one night: the lock file before the daily guard, the game
// directory once the settings name it. Both go when this goes. A failure
// to lock other than "held by another" throws error 5.
class NightLock {
 public:
  explicit NightLock(Platform& platform) : platform_(platform) {}
  std::optional<LockRefusal> TakeProgramLock();
  std::optional<LockRefusal> TakeGameLock(const std::string& gameDirectory);

 private:
  std::optional<LockRefusal> Refusal(const LockAttempt& attempt);

  Platform& platform_;
  std::unique_ptr<HeldLock> program_;
  std::unique_ptr<HeldLock> game_;
};

// The directory that holds the game's files: gameDir is a raw prefix, so
// it is the directory part of gameDir + a file name ("" for the current).
std::string GameDirectoryOf(const std::string& gameDir);

// --check and --dry-run: runs `preview` under shared locks of the lock
// file (when there is one) and of the game directory, saying first when
// a night holds them. Returns the preview's exit code, or a failure's.
int WithPreviewLocks(Platform& platform, const std::function<int()>& preview);

}  // namespace brackwen
