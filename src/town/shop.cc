/*
 * Draws a night's shop raid and pays for it: a news line, then mail and gold for each roster
 * entry. The shop kind and the raid are drawn in that order before anything is written, and both
 * draws are taken whenever the odds are not 0, so later draws do not shift with the outcome. Gold
 * changes only in the roster passed in; no player file is written here.
 */
#include "town/shop.h"

#include <string_view>

#include "base/exact_math.h"

namespace brackwen {
namespace {

constexpr Site kShopRaidNewsSite{segment::kTown, 0x0020};
constexpr Site kCompensationMailSite{segment::kTown, 0x0021};

std::string ShopKindOf(std::uint16_t shopDraw) {
  return shopDraw == 0 ? "Armor" : "Weapon";
}

// Odds 1 raid on every visit night; above that only a draw of exactly 1.
bool IsRaided(std::uint8_t shopRaidOdds, std::uint16_t raidDraw) {
  // Draws start at 0, so with odds 1 the draw can only be 0, and the first test is what makes the
  // raid happen.
  return shopRaidOdds == 1 || raidDraw == 1;
}

std::vector<std::string> CompensationMail(bool innRaided,
                                          const std::string& shopKind,
                                          std::int32_t compensation) {
  std::vector<std::string> lines;
  // After an inn raid the mail goes out without the bulletin header.
  if (!innRaided) {
    lines.emplace_back(kBulletinTitle);
    lines.emplace_back(kBulletinRule);
  }
  lines.push_back("`0  The Kess Police `2raided the " + shopKind +
                  " Shop last night!");
  lines.push_back("`2");
  lines.push_back("`2  You receive `4" + std::to_string(compensation) +
                  " `2in compensation.");
  lines.push_back("");
  return lines;
}

}  // namespace

std::int32_t Compensation(std::int32_t compensationRate, std::int16_t level) {
  // Rate 100 at level 3 pays 100 * 27 = 2700. Rate 1000 at level 200 would be 8,000,000,000 and is
  // cut to 2,147,483,647.
  return ClampToInt32(static_cast<Wide>(compensationRate) * Cube(level));
}

ShopRaid RaidShop(GameFiles& game, const Settings& settings, Random& random,
                  bool innRaided, Roster& roster) {
  ShopRaid result;
  if (settings.shopRaidOdds == 0) return result;

  // The shop is chosen before the raid is drawn, raid or not.
  result.shopKind = ShopKindOf(random.DrawBelow(2));
  const std::uint16_t raidDraw = random.DrawBelow(settings.shopRaidOdds);
  if (!IsRaided(settings.shopRaidOdds, raidDraw)) return result;
  result.raided = true;

  game.AppendNewsEntry("`2  The `0Kess Police `2raided the " +
                           result.shopKind + " Shop last night.",
                       kShopRaidNewsSite);

  for (std::size_t index = 1; index <= roster.count(); ++index) {
    PlayerRecord& entry = roster.entry(index);
    const std::int32_t compensation =
        Compensation(settings.compensationRate, entry.level());
    game.AppendMailEntry(
        PlayerNumber(index),
        CompensationMail(innRaided, result.shopKind, compensation),
        kCompensationMailSite);
    // The mail and the result keep the full compensation even when the gold is cut at the 32-bit
    // limit.
    entry.SetGold(ClampToInt32(static_cast<Wide>(entry.gold()) + compensation));
    result.compensation.push_back(compensation);
  }
  return result;
}

}  // namespace brackwen
