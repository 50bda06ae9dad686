/*
 * Turns the way a night ended into an exit code, a log line and what the operator sees. EndOf and
 * RuntimeErrorEnd build a RunEnd; NightLogLine and ReportRunEnd read it and change nothing in it.
 * The game's own short messages go to the screen, while notes, details and explanations go to
 * standard error through LogText. A new RunEndKind needs a place in ExitCodeOf, RunEndName and
 * ReportRunEnd.
 */
#include "app/common/run_end.h"

#include <set>
#include <utility>

#include "app/common/console_text.h"
#include "app/common/screen.h"

namespace brackwen {
namespace {

int ExitCodeOf(RunEndKind kind) {
  switch (kind) {
    case RunEndKind::kForceRefused: return kForceRefusedExitCode;
    case RunEndKind::kTooManyPlayers: return kTooManyPlayersExitCode;
    case RunEndKind::kWriteBackConflict: return kWriteBackConflictExitCode;
    case RunEndKind::kStuckNight: return kStuckNightExitCode;
    case RunEndKind::kRefusedAsRoot: return kRefusedAsRootExitCode;
    // These kinds end with 0. A runtime error gets its code from RuntimeErrorEnd instead, not from
    // here.
    case RunEndKind::kAlreadyRun:
    case RunEndKind::kRuntimeError:
    case RunEndKind::kNoPlayerFile:
    case RunEndKind::kPlayerOnline:
    case RunEndKind::kNoVisit:
    case RunEndKind::kWrittenBack:
    case RunEndKind::kBusy:
      break;
  }
  return kSuccessExitCode;
}

}  // namespace

// Not for kRuntimeError: the error would stay unset, and ReportRunEnd reads it for that kind
// without a test.
RunEnd EndOf(RunEndKind kind, std::string explanation) {
  RunEnd end;
  end.kind = kind;
  end.exitCode = ExitCodeOf(kind);
  end.explanation = std::move(explanation);
  return end;
}

RunEnd RuntimeErrorEnd(const RuntimeError& error) {
  RunEnd end;
  end.kind = RunEndKind::kRuntimeError;
  // The run-time error number is itself the exit code, so error 5 ends the program with 5.
  end.exitCode = error.code();
  end.error = error;
  return end;
}

// The names go into the night's log line, so a changed name changes what a reader of the log must
// look for.
const char* RunEndName(RunEndKind kind) {
  switch (kind) {
    case RunEndKind::kAlreadyRun: return "already-run";
    case RunEndKind::kForceRefused: return "force-refused";
    case RunEndKind::kRuntimeError: return "runtime-error";
    case RunEndKind::kNoPlayerFile: return "no-player-file";
    case RunEndKind::kPlayerOnline: return "player-online";
    case RunEndKind::kTooManyPlayers: return "too-many-players";
    case RunEndKind::kNoVisit: return "no-visit";
    case RunEndKind::kWrittenBack: return "written-back";
    case RunEndKind::kWriteBackConflict: return "write-back-conflict";
    case RunEndKind::kBusy: return "busy";
    case RunEndKind::kStuckNight: return "stuck-night";
    case RunEndKind::kRefusedAsRoot: return "refused-as-root";
  }
  return "unknown";
}

// Amounts are summed over events, but players are counted once by their entry index. Entry 3 with
// fines of 100 and 50 and a compensation of 20 gives fines 150 from 1 player, compensation 20 to 1
// and mail to 1.
NightTotals TotalsOf(const NightEvents& events) {
  NightTotals totals;
  std::set<std::size_t> fined, compensated, mailed;
  for (const EntryEvent& event : events.entries) {
    // Every event counts as mail to its entry, whatever its kind.
    mailed.insert(event.index);
    if (event.kind == EntryEvent::Kind::kFine) {
      totals.fines += event.amount;
      fined.insert(event.index);
    }
    if (event.kind == EntryEvent::Kind::kCompensation) {
      totals.compensation += event.amount;
      compensated.insert(event.index);
    }
  }
  totals.fined = fined.size();
  totals.compensated = compensated.size();
  totals.mailed = mailed.size();
  return totals;
}

// The exit code is a parameter of its own and is logged as given, even where it differs from
// end.exitCode. The line carries no line end.
std::string NightLogLine(const RunEnd& end, int exitCode, const std::string& when) {
  std::string line = when + " night ended " + RunEndName(end.kind) + ", exit " +
                     std::to_string(exitCode);
  // visit has three states: unset when the night ended without settling it, which adds nothing;
  // false, which adds "no visit"; and true, which adds the totals.
  if (!end.events.visit) return line;
  if (!*end.events.visit) return line + ": no visit";
  const NightTotals totals = TotalsOf(end.events);
  return line + ": visit, fines " + std::to_string(totals.fines) + " from " +
         std::to_string(totals.fined) + " players, compensation " +
         std::to_string(totals.compensation) + " to " + std::to_string(totals.compensated) +
         " players, mail to " + std::to_string(totals.mailed) + " players";
}

// The order on standard error is the notes, then what belongs to the kind, then the explanation.
// Kinds with no line of their own, such as kForceRefused, rely on the explanation to say what
// happened.
void ReportRunEnd(Console& console, const RunEnd& end) {
  Screen screen(console);
  for (const std::string& note : end.notes) {
    console.WriteError("brackwen: " + LogText(note) + "\n");
  }
  switch (end.kind) {
    case RunEndKind::kAlreadyRun:
      screen.ClearScreen();
      screen.WriteLine("You've already run maintenance today!");
      screen.WriteLine("To run it again (today) delete \"COPTIME.DAT\"");
      break;
    case RunEndKind::kForceRefused:
      break;
    case RunEndKind::kRuntimeError:
      screen.WriteLine(FormatRuntimeErrorLine(end.error->code(), end.error->site()));
      // The detail is optional; without it the run-time error line stands alone.
      if (!end.error->detail().empty()) {
        console.WriteError("brackwen: " + LogText(end.error->detail()) + "\n");
      }
      break;
    case RunEndKind::kNoPlayerFile:
      screen.WriteLine("PLAYER.DAT does not exist!");
      break;
    case RunEndKind::kPlayerOnline:
      screen.WriteLine("A player's on-line!!!");
      break;
    case RunEndKind::kTooManyPlayers:
      screen.WriteLine("PLAYER.DAT holds too many players!");
      break;
    case RunEndKind::kNoVisit:
      screen.WriteLine("The Police did not visit today");
      break;
    case RunEndKind::kWrittenBack:
      break;
    case RunEndKind::kBusy:
      screen.WriteLine("Another night is running now!");
      break;
    case RunEndKind::kStuckNight:
      screen.WriteLine("Another night has been running for too long!");
      break;
    case RunEndKind::kRefusedAsRoot:
      screen.WriteLine("Run brackwen as the game's user, not as root!");
      break;
    case RunEndKind::kWriteBackConflict:
      // Goes to standard error and not to the screen, and names the conflict itself, so it is
      // complete even when the explanation is empty.
      console.WriteError("brackwen: player.dat changed while the night ran: " +
                         LogText(end.conflict) +
                         "; it is left as the game wrote it, without tonight's "
                         "fines and compensation\n");
      break;
  }
  // Explanations that were built with LogText pass through it again here; its \xNN output is plain
  // ASCII, which a second pass leaves alone.
  if (!end.explanation.empty()) console.WriteError("brackwen: " + LogText(end.explanation) + "\n");
}

}  // namespace brackwen
