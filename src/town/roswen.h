#pragma once

#include <cstddef>

#include "base/random.h"
#include "settings/settings.h"
#include "messages/game_files.h"

namespace brackwen {

// Before the night writes anything: marry.dat, which every visit night
// reads, reads as a number or is missing. A file that is not a regular
// file (a directory, say) is damaged: 5; bad text: 106.
void CheckJailTermFile(GameFiles& game);

// Counts Roswen's jail term down by one visit night, or releases her.
void ServeJailTerm(GameFiles& game);

// The arrest draw; on an arrest binds her to the holding record and
// settles the term.
void ArrestRoswen(GameFiles& game, const Settings& settings, Random& random,
                  std::size_t holdingIndex);

}  // namespace brackwen
