/*
 * Checks a player's entry against a table of limits and fines each excess. For every clause, in
 * table order, the field is read from the entry and the limit from the settings; if the clause
 * fires, the fine is worked out, a notice is mailed and the gold is lowered before the next clause
 * is looked at. Gold is itself one of the fields checked, so an earlier fine can decide whether a
 * later clause fires.
 */
#include "police/limit_clauses.h"

#include <array>

#include "messages/game_files.h"
#include "base/exact_math.h"

namespace brackwen {
namespace {

// One site per clause, so the report tells which notice failed.
constexpr std::uint16_t kFirstNoticeOffset = 0x0010;

constexpr std::string_view kOverTheLimit = " `2over the limit of `4";

enum class Width { k16, k32 };

struct Clause {
  const char* name;
  const char* heading;
  Width width;
  std::int32_t (*field)(const PlayerRecord&);
  std::int32_t (*limit)(const Settings&);
};

// The order matters: with a cash limit of 100000, a HitLimit fine of 150000 on 200000 gold leaves
// 50000, and CashLimit no longer fires.
const std::array<Clause, 5> kClauses = {{
    {"HitLimit",
     "`2  The Kess Police find you in violation with the HitLimit Clause.",
     Width::k16, [](const PlayerRecord& r) -> std::int32_t { return r.hitPoints(); },
     [](const Settings& s) -> std::int32_t { return s.hitLimit; }},
    {"CashLimit",
     "`2  The Kess Police find you in violation with the CashLimit Clause.",
     Width::k32, [](const PlayerRecord& r) { return r.gold(); },
     [](const Settings& s) { return s.cashLimit; }},
    {"Experience",
     "`2  The Kess Police find you in violation with the Experience Clause.",
     Width::k32, [](const PlayerRecord& r) { return r.experience(); },
     [](const Settings& s) { return s.experienceLimit; }},
    {"Defense",
     "`2  The Kess Police find you in violation with the Defense Clause.",
     Width::k16, [](const PlayerRecord& r) -> std::int32_t { return r.defense(); },
     [](const Settings& s) -> std::int32_t { return s.defenseLimit; }},
    {"Strength",
     "`2  The Kess Police find you in violation with the Strength Clause.",
     Width::k16, [](const PlayerRecord& r) -> std::int32_t { return r.strength(); },
     [](const Settings& s) -> std::int32_t { return s.strengthLimit; }},
}};

// A limit of 0 switches its clause off.
bool Fires(std::int32_t field, std::int32_t limit) {
  // A field equal to its limit passes, so a clause that fires has an excess of at least 1.
  return limit != 0 && field > limit;
}

// The 16-bit clauses weigh the excess by the level's low byte, cubed.
Wide FineFor(Width width, Wide excess, std::uint8_t levelFactor) {
  // An excess of 500 costs 5000, whatever the level.
  if (width == Width::k32) return excess * 10;
  // At level 10, 3 points over cost 1000 * 50 * 3 = 150000. Level 258 counts as 2, and level 256
  // as 0, which makes the fine 0 though the notice still goes out.
  return Cube(levelFactor) * 50 * excess;
}

std::string SinceYouAreLine(Wide excess, std::int32_t limit,
                            std::int32_t fine) {
  return "`2  Since you are `4" + WideToString(excess) +
         std::string(kOverTheLimit) + std::to_string(limit) +
         " `2your fine is `4" + std::to_string(fine) + "`2gold.";
}

}  // namespace

std::vector<Fine> ApplyLimitClauses(GameFiles& game, const Settings& settings,
                                    PlayerRecord& entry,
                                    std::string_view playerNumber) {
  const auto levelFactor =
      static_cast<std::uint8_t>(static_cast<std::uint16_t>(entry.level()) & 0xFF);
  // The mail file is made, when missing, by the first notice: a player
  // without one leaves no trace, and nothing is ever deleted.
  std::vector<Fine> fines;
  for (std::size_t i = 0; i < kClauses.size(); ++i) {
    const Clause& clause = kClauses[i];
    const std::int32_t field = clause.field(entry);
    const std::int32_t limit = clause.limit(settings);
    if (!Fires(field, limit)) continue;
    // Widened first, since a negative limit could push the difference past 32 bits.
    const Wide excess = static_cast<Wide>(field) - limit;
    const std::int32_t fine =
        ClampToInt32(FineFor(clause.width, excess, levelFactor));
    // The offset follows the table index, so Strength, at index 4, reports 0x0014; reordering the
    // table moves the sites too.
    const Site site{segment::kPolice,
                    static_cast<std::uint16_t>(kFirstNoticeOffset + i)};
    game.AppendMailEntry(playerNumber,
                         {"`2", clause.heading, SinceYouAreLine(excess, limit, fine)},
                         site);
    // Gold may go below zero here, as the fine is not held to what the player has.
    entry.SetGold(ClampToInt32(static_cast<Wide>(entry.gold()) - fine));
    fines.push_back({clause.name, fine});
  }
  return fines;
}

}  // namespace brackwen
