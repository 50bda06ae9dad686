#pragma once

#include "platform/platform.h"

namespace brackwen {

// --history: one line a night of the journal, newest last.
int RunHistory(Platform& platform);

}  // namespace brackwen
