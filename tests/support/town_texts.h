#pragma once

// What the town events write, spelled out for the tests, and small helpers
// for the generator's draws. The texts are constants, not std::strings, so
// that a test's own globals can be built from them whatever the order in
// which the files are initialised.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/random.h"

namespace brackwen::test_support {

inline constexpr char kSeparator[] =
    "`.                                `2-`0=`2-`0=`2-`0=`2-";
inline constexpr char kTitle[] = "`%  -*- The Police Bulletin -*-";
inline constexpr char kRule[] =
    "`2-=-=-=-=-=-=-=-=-=-=--=-=-=-=-=-=-=-=-=-=-=-=-=--=-=-=-=-=-=-";

inline constexpr char kVisitNews[] = "`0  The Police `2visited the town today.";
inline constexpr char kInnRaidNews[] =
    "`2  The `0Kess Police `2raided the Inn last night.";
inline constexpr char kReleaseNews[] =
    "`#  Roswen `2was released from jail today!";
inline constexpr char kArrestNews[] =
    "`#  Roswen `2was arrested for prostitution last night!";

inline std::string ShopRaidNews(const std::string& shop) {
  return "`2  The `0Kess Police `2raided the " + shop + " Shop last night.";
}

inline std::string CountdownNews(const std::string& days) {
  return "`#  Roswen `2still has `4" + days + " of confinement left.";
}

// Each line followed by CR LF.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A news entry: the message line and the separator.
inline std::string News(const std::string& line) {
  return Lines({line, kSeparator});
}

inline std::string InnWarningMail() {
  return Lines({kTitle, kRule,
                "`0  The Police `2stopped by the inn last night, looking for you.",
                "`2", "`2  Luckily, the bartender and Corvane held them off.",
                ""});
}

inline std::string CompensationMail(bool withHeader, const std::string& shop,
                                    const std::string& amount) {
  std::vector<std::string> lines;
  if (withHeader) lines = {kTitle, kRule};
  lines.push_back("`0  The Kess Police `2raided the " + shop +
                  " Shop last night!");
  lines.push_back("`2");
  lines.push_back("`2  You receive `4" + amount + " `2in compensation.");
  lines.push_back("");
  return Lines(lines);
}

// The generator's state after `steps` steps from `seed`.
inline std::uint32_t StateAfter(std::uint32_t seed, int steps) {
  Random random(seed);
  for (int i = 0; i < steps; ++i) random.DrawBelow(0);
  return random.state();
}

// The first seed from which `wanted` holds for a fresh generator.
inline std::uint32_t FindSeed(const std::function<bool(Random&)>& wanted) {
  for (std::uint32_t seed = 1; seed < 10'000'000; ++seed) {
    Random random(seed);
    if (wanted(random)) return seed;
  }
  throw std::logic_error("no seed gives the wanted draws");
}

}  // namespace brackwen::test_support
