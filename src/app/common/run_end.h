#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/guard/daily_guard.h"
#include "platform/console.h"
#include "platform/run_error.h"

namespace brackwen {

// What happened to one roster entry tonight, for the dry run's report.
struct EntryEvent {
  enum class Kind { kCompensation, kFine, kInnWarning };
  Kind kind = Kind::kFine;
  std::size_t index = 0;   // roster entry, from 1
  std::string reason;      // the clause for a fine: "HitLimit", ..., "Assault"
  std::int32_t amount = 0; // added for compensation, taken for a fine
};

// A record of the night's decisions, filled as the night goes; a night
// that ends early holds the steps it finished.
struct NightEvents {
  std::optional<GuardVerdict> guardVerdict;
  std::optional<std::uint32_t> seed;  // the generator's initial state
  std::optional<bool> visit;          // set once the draws are made
  std::optional<bool> innRaided;      // set once the inn raid is over
  struct Shop {
    std::string kind;                 // "" when no shop was drawn
    bool raided = false;
  };
  std::optional<Shop> shop;           // set once the shop raid is over
  std::size_t holdingIndex = 0;       // 0 until the roster is loaded
  std::vector<EntryEvent> entries;    // in the order they happened
};

// Every way a night can end.
enum class RunEndKind {
  kAlreadyRun,
  kForceRefused,  // --force over a night of today that did not finish
  kRuntimeError,
  kNoPlayerFile,
  kPlayerOnline,
  kTooManyPlayers,
  kNoVisit,
  kWrittenBack,  // end of the pass, a statusByte 5 entry
  kWriteBackConflict,  // the game changed what the night would write
  // Locks and identity.
  kBusy,           // another night holds a lock: nothing done
  kStuckNight,     // it has held the lock for longer than a night takes
  kRefusedAsRoot,  // a root start that would not be the game's
};

// The game changed the entries the night would write; player.dat is left
// as the game wrote it.
inline constexpr int kWriteBackConflictExitCode = 65;
inline constexpr int kStuckNightExitCode = 75;
inline constexpr int kRefusedAsRootExitCode = 77;

struct RunEnd {
  RunEndKind kind = RunEndKind::kWrittenBack;
  int exitCode = 0;
  std::optional<RuntimeError> error;  // for kRuntimeError
  NightEvents events;                 // what the night did before it ended
  // Why and where, for standard error, beside the end's console text.
  std::string explanation;
  std::string conflict;               // for kWriteBackConflict: which entries
  std::vector<std::string> notes;     // lines for standard error
};

inline constexpr int kForceRefusedExitCode = 69;
// --undo and --history: the journal holds a line that checks but is no
// record; nothing was changed.
inline constexpr int kDamagedJournalExitCode = 81;

// Writes the console lines of an end (the refusal, the messages, the
// run-time error report).
void ReportRunEnd(Console& console, const RunEnd& end);

}  // namespace brackwen
