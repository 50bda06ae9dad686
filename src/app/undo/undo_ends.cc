#include "app/undo/undo_ends.h"

#include <string>

#include "app/common/run_end.h"

namespace brackwen {

namespace {

int Ended(Console& console, const RunEnd& end) {
  ReportRunEnd(console, end);
  return end.exitCode;
}

}  // namespace

int EndWithError(Console& console, const RuntimeError& error) {
  return Ended(console, RuntimeErrorEnd(error));
}

int EndRefused(Console& console, const LockRefusal& refusal) {
  return Ended(console,
               EndOf(refusal.stuck ? RunEndKind::kStuckNight : RunEndKind::kBusy, refusal.detail));
}

int EndRefusedAsRoot(Console& console, const RootRefusal& refusal) {
  return Ended(console, EndOf(RunEndKind::kRefusedAsRoot, refusal.detail));
}

int EndWithDamage(Console& console, const DamagedLine& damage) {
  console.WriteError("brackwen: the journal " + std::string(kJournalFileName) +
                     " is damaged: line " + std::to_string(damage.line) + ": " + damage.why +
                     "; nothing was taken back or changed (mend or remove that line)\n");
  return kDamagedJournalExitCode;
}

int EndWithUntrustedJournal(Console& console, const std::string& why) {
  console.WriteError("brackwen: the journal " + std::string(kJournalFileName) +
                     " is not to be trusted: " + why +
                     "; nothing was taken back or changed (if its lines are the nights' own, "
                     "give it to the night's user with mode 600)\n");
  return kUntrustedJournalExitCode;
}

}  // namespace brackwen
