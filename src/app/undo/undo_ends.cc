/*
 * Puts the ends of an undo into words and turns them into exit codes. The functions that return a
 * code only report: they do not stop the process, and the caller must return that code at once for
 * "nothing was taken back" to stay true. Refusals and runtime errors become a RunEnd and go
 * through Ended; the ends that concern the journal write their own text. KeepDamageSeen is the
 * exception, a step on the way after which the undo goes on.
 */
#include "app/undo/undo_ends.h"

#include <string>

#include "app/common/console_text.h"
#include "app/common/exit_codes.h"
#include "app/common/run_end.h"

namespace brackwen {

namespace {

// Message and exit code come from the same RunEnd, so they cannot disagree.
int Ended(Console& console, const RunEnd& end) {
  ReportRunEnd(console, end);
  return end.exitCode;
}

// The second heading is written only when records were withheld, so it never stands over an empty
// list.
void SayDamage(Console& console, const UndoDamage& damage) {
  console.Write("The journal " + std::string(kJournalFileName) + " is damaged:\n");
  for (const std::string& line : damage.said) console.Write("  " + line + "\n");
  if (damage.withheld.empty()) return;
  console.Write("Records behind the damage, not known to be any night's:\n");
  for (const std::string& line : damage.withheld) console.Write("  " + line + "\n");
}

}  // namespace

// Called once the search has found no night to take back and the journal shows no damage. `nights`
// runs from the oldest to the latest, so its front tells how far back the journal reaches: a front
// id of 5 means that nights 1 to 4 are gone from it. A journal without nights ends as a success.
int EndWithNoNight(Console& console, bool journalExists,
                   const std::vector<JournalNight>& nights) {
  const std::string journal(kJournalFileName);
  if (!journalExists) {
    // A night makes its journal before its first write: none wrote here.
    console.Write("No night to take back: there is no journal " + journal +
                  " here, so no night has written the game's files from this directory.\n");
    return kSuccessExitCode;
  }
  // Ids count every night from 1: a first id above 1 says that older
  // nights were trimmed away (or kept aside with a damaged journal).
  if (!nights.empty() && nights.front().header.id > 1) {
    console.Write("No night to take back: the journal " + journal +
                  " holds none that wrote the game's files and was not taken back, and the "
                  "nights before night " + std::to_string(nights.front().header.id) +
                  " have left it; what they wrote cannot be taken back.\n");
    return kUndoLeftSomethingExitCode;
  }
  console.Write("No night to take back: the journal " + journal +
                " holds none that wrote the game's files and was not taken back.\n");
  return kSuccessExitCode;
}

// Not a success, though there was nothing to do: the lost lines may have belonged to a night that
// wrote.
int EndWithNoProvenNight(Console& console, const UndoDamage& damage) {
  SayDamage(console, damage);
  console.Write("No night to take back that its intact lines prove; nothing was taken back. "
                "The game's files may still hold what a night whose lines were lost wrote.\n");
  return kUndoLeftSomethingExitCode;
}

// Nights are taken back from the latest to the oldest, so an earlier one cannot go while a later
// one's writes still stand. The undo comes here before it keeps the damaged journal or begins its
// own records.
int EndWithHiddenNight(Console& console, const UndoDamage& damage) {
  SayDamage(console, damage);
  console.Write("Behind the damage stand the writes of a later night whose first line was "
                "lost; it would have to be taken back first. Nothing was taken back.\n");
  return kUndoLeftSomethingExitCode;
}

// Returns nothing, so the caller goes on whether or not the journal could be kept. A preview does
// not call it.
void KeepDamageSeen(Console& console, FileSystem& files, std::uint64_t lastNight) {
  std::string name;
  const IoStatus kept = KeepDamagedJournal(files, lastNight, &name);
  if (kept.ok()) {
    console.WriteError("brackwen: the damaged journal is kept as " + LogText(name) + "\n");
  } else {
    console.WriteError("brackwen: the damaged journal could not be kept as " + LogText(name) +
                       ": " + LogText(kept.detail) + "\n");
  }
}

// Takes the RuntimeErrors caught around the whole undo, bad settings among them.
int EndWithError(Console& console, const RuntimeError& error) {
  return Ended(console, RuntimeErrorEnd(error));
}

// A lock held by a stuck night gets another end than one that is merely busy.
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

// The undo asks this before it changes a game file, because the journal names the files it will
// write.
int EndWithUntrustedJournal(Console& console, const std::string& why) {
  console.WriteError("brackwen: the journal " + std::string(kJournalFileName) +
                     " is not to be trusted: " + why +
                     "; nothing was taken back or changed (if its lines are the nights' own, "
                     "give it to the night's user with mode 600)\n");
  return kUntrustedJournalExitCode;
}

}  // namespace brackwen
