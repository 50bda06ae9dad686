#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "messages/game_files.h"
#include "police/minor_search.h"
#include "roster/player_record.h"

namespace brackwen {

// Finds players named in the scan log beside a minor. One object serves a
// whole night: the player file and the scan log do not change during the
// pass, so they are read once, at the first call.
class AssaultCheck {
 public:
  AssaultCheck(GameFiles& game, const Settings& settings,
               std::string scanLogPath);
  ~AssaultCheck();

  // Mails the notice and takes the fine when the entry is guilty; returns
  // the fine.
  std::optional<std::int32_t> Check(PlayerRecord& entry,
                                    std::string_view playerNumber);

 private:
  struct State;
  void ReadFilesOnce(const NamedLevel& firstPlayer);
  bool IsGuilty(const NamedLevel& player);
  void SearchScanLog(const std::vector<NamedLevel>& players);

  GameFiles& game_;
  const Settings& settings_;
  std::string scanLogPath_;
  std::unique_ptr<State> state_;
};

}  // namespace brackwen
