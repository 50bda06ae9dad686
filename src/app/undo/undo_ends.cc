#include "app/undo/undo_ends.h"

#include <string>

#include "app/common/run_end.h"

namespace brackwen {

int EndWithError(Console& console, const RuntimeError& error) {
  RunEnd end;
  end.kind = RunEndKind::kRuntimeError;
  end.exitCode = error.code();
  end.error = error;
  ReportRunEnd(console, end);
  return end.exitCode;
}

int EndRefused(Console& console, const LockRefusal& refusal) {
  RunEnd end;
  end.kind = refusal.stuck ? RunEndKind::kStuckNight : RunEndKind::kBusy;
  end.exitCode = refusal.stuck ? kStuckNightExitCode : 0;
  end.explanation = refusal.detail;
  ReportRunEnd(console, end);
  return end.exitCode;
}

int EndWithDamage(Console& console, const DamagedLine& damage) {
  console.WriteError("brackwen: the journal " + std::string(kJournalFileName) +
                     " is damaged: line " + std::to_string(damage.line) + ": " + damage.why +
                     "; nothing was taken back or changed (mend or remove that line)\n");
  return kDamagedJournalExitCode;
}

}  // namespace brackwen
