#pragma once

#include <string>
#include <vector>

#include "app/guard/night_identity.h"
#include "app/guard/night_lock.h"
#include "app/undo/journal_damage.h"
#include "journal/journal_file.h"
#include "platform/console.h"
#include "platform/run_error.h"

// How --undo and --history end when they cannot go on.
namespace brackwen {

int EndWithError(Console& console, const RuntimeError& error);
int EndRefused(Console& console, const LockRefusal& refusal);
int EndRefusedAsRoot(Console& console, const RootRefusal& refusal);
// A journal that cannot be read as a whole: says where, and changes nothing.
int EndWithDamage(Console& console, const DamagedLine& damage);
// A journal another user owns or others may write: `why`; nothing changed.
int EndWithUntrustedJournal(Console& console, const std::string& why);

// No night left to take back: older nights that left the journal (80:
// what they wrote stays); else 0, with no journal (no night wrote from
// here) or every night taken back or writing nothing, each in its words.
int EndWithNoNight(Console& console, bool journalExists, const std::vector<JournalNight>& nights);
// A damaged journal whose intact lines prove no night to take back.
int EndWithNoProvenNight(Console& console, const UndoDamage& damage);
// Damage behind which a later night's writes stand: nothing taken back.
int EndWithHiddenNight(Console& console, const UndoDamage& damage);
// Keeps the damaged journal as evidence beside it, before the undo adds
// its records, and says where; a failure to keep it is said, not fatal.
void KeepDamageSeen(Console& console, FileSystem& files, std::uint64_t lastNight);

}  // namespace brackwen
