#pragma once

#include <string>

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

// A damaged journal whose intact lines prove no night to take back.
int EndWithNoProvenNight(Console& console, const UndoDamage& damage);
// Damage behind which a later night's writes stand: nothing taken back.
int EndWithHiddenNight(Console& console, const UndoDamage& damage);
// Keeps the damaged journal as evidence beside it, before the undo adds
// its records, and says where; a failure to keep it is said, not fatal.
void KeepDamageSeen(Console& console, FileSystem& files, std::uint64_t lastNight);

}  // namespace brackwen
