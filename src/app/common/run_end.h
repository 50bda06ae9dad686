#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/common/exit_codes.h"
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

// An end of `kind` with the exit code the table gives it; not for
// kRuntimeError, whose code is the error's.
RunEnd EndOf(RunEndKind kind, std::string explanation = "");

// The end of a run stopped by `error`: its report, its DOS number as the
// exit code.
RunEnd RuntimeErrorEnd(const RuntimeError& error);

// The end's one word, as the journal and the log line give it.
const char* RunEndName(RunEndKind kind);

// What the night's entries were given and taken, in all.
struct NightTotals {
  std::int64_t fines = 0;
  std::size_t fined = 0;             // entries fined, each counted once
  std::int64_t compensation = 0;
  std::size_t compensated = 0;
  std::size_t mailed = 0;            // entries that had mail tonight
};
NightTotals TotalsOf(const NightEvents& events);

// The one line a real night leaves on standard error at its end, so that
// a log of many nights tells them apart: when (`when`, with its zone), how
// it ended and its exit code, the visit, the fines, the compensation, the
// mail.
std::string NightLogLine(const RunEnd& end, int exitCode, const std::string& when);

// Writes the console lines of an end (the refusal, the messages, the
// run-time error report).
void ReportRunEnd(Console& console, const RunEnd& end);

}  // namespace brackwen
