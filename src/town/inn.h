#pragma once

#include <cstdint>
#include <string_view>

#include "base/random.h"
#include "messages/game_files.h"

namespace brackwen {

// One DrawOneIn(innRaidOdds) unless the odds are 0; true when raided (the
// news line is then written).
bool RaidInn(GameFiles& game, std::uint8_t innRaidOdds, Random& random);

// The six-line warning for a player lodging at the inn.
void SendInnWarning(GameFiles& game, std::string_view playerNumber);

}  // namespace brackwen
