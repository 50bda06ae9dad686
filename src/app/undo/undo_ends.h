#pragma once

#include <string>

#include "app/guard/night_identity.h"
#include "app/guard/night_lock.h"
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

}  // namespace brackwen
