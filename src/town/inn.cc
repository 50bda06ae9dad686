/*
 * Draws the night's raid on the inn and writes its news line, and separately mails a warning to
 * one player. RaidInn sends no mail itself; its result tells the caller whether a raid took place.
 */
#include "town/inn.h"

#include <string>
#include <vector>

namespace brackwen {
namespace {

constexpr std::string_view kInnRaidLine =
    "`2  The `0Kess Police `2raided the Inn last night.";

constexpr Site kInnRaidNewsSite{segment::kTown, 0x0010};
constexpr Site kInnWarningMailSite{segment::kTown, 0x0011};

}  // namespace

bool RaidInn(GameFiles& game, std::uint8_t innRaidOdds, Random& random) {
  // Odds 0 turn the raid off without a draw, so the next user gets it.
  if (innRaidOdds == 0) return false;
  // A draw that misses has still been taken from the random sequence, unlike odds of 0.
  if (!random.DrawOneIn(innRaidOdds)) return false;
  game.AppendNewsEntry(kInnRaidLine, kInnRaidNewsSite);
  return true;
}

void SendInnWarning(GameFiles& game, std::string_view playerNumber) {
  const std::vector<std::string> lines = {
      std::string(kBulletinTitle),
      std::string(kBulletinRule),
      "`0  The Police `2stopped by the inn last night, looking for you.",
      "`2",
      "`2  Luckily, the bartender and Corvane held them off.",
      "",
  };
  game.AppendMailEntry(playerNumber, lines, kInnWarningMailSite);
}

}  // namespace brackwen
