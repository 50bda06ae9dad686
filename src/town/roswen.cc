#include "town/roswen.h"

#include <string>
#include <string_view>

#include "roster/roster.h"
#include "town/roswen_files.h"

namespace brackwen {
namespace {

constexpr std::string_view kReleaseLine =
    "`#  Roswen `2was released from jail today!";
constexpr std::string_view kArrestLine =
    "`#  Roswen `2was arrested for prostitution last night!";

// Each step has a base site; its file operations count up from it.
constexpr Site kJailFileSeedSite{segment::kTown, 0x0030};
constexpr Site kJailFileReadSite{segment::kTown, 0x0040};
constexpr Site kReleaseMarriageSite{segment::kTown, 0x0050};
constexpr Site kReleaseNewsSite{segment::kTown, 0x0058};
constexpr Site kReleaseJailFileSite{segment::kTown, 0x0060};
constexpr Site kCountdownNewsSite{segment::kTown, 0x0068};
constexpr Site kCountdownJailFileSite{segment::kTown, 0x0070};
constexpr Site kArrestMarriageReadSite{segment::kTown, 0x0080};
constexpr Site kArrestNewsSite{segment::kTown, 0x0088};
constexpr Site kArrestMarriageSite{segment::kTown, 0x0090};
constexpr Site kArrestJailFileSite{segment::kTown, 0x00A0};

std::string CountdownLine(std::uint8_t daysLeft) {
  return "`#  Roswen `2still has `4" + std::to_string(daysLeft) + "`2 " +
         (daysLeft == 1 ? "day" : "days") + " of confinement left.";
}

void ReleaseRoswen(GameFiles& game) {
  WriteNumberFile(game.files(), game.GamePath(kMarriageFileName), kRoswenFreeText,
                  kReleaseMarriageSite);
  game.AppendNewsEntry(kReleaseLine, kReleaseNewsSite);
  WriteNumberFile(game.files(), kJailTermFileName,
                  std::to_string(kNoJailTerm), kReleaseJailFileSite);
}

void CountDown(GameFiles& game, std::uint8_t daysLeft) {
  const std::uint8_t remaining = static_cast<std::uint8_t>(daysLeft - 1);
  game.AppendNewsEntry(CountdownLine(remaining), kCountdownNewsSite);
  WriteNumberFile(game.files(), kJailTermFileName,
                  std::to_string(remaining), kCountdownJailFileSite);
}

bool RoswenIsFree(GameFiles& game) {
  return ReadMarriage(game.files(), game.gameDir(), kArrestMarriageReadSite) ==
         kRoswenFree;
}

std::uint8_t DrawJailTerm(std::uint8_t jailTermMax, Random& random) {
  // With no maximum she is held without a term, and no draw is taken.
  if (jailTermMax == 0) return kNoJailTerm;
  return static_cast<std::uint8_t>(random.DrawBelow(jailTermMax) + 1);
}

}  // namespace

void ServeJailTerm(GameFiles& game) {
  FileSystem& files = game.files();
  if (!FileExists(files, kJailTermFileName)) {
    WriteNumberFile(files, kJailTermFileName, std::to_string(kNoJailTerm),
                    kJailFileSeedSite);
  }
  const std::uint8_t daysLeft = ReadJailTerm(files, kJailFileReadSite);
  if (daysLeft == kNoJailTerm) return;
  if (daysLeft == 1) {
    ReleaseRoswen(game);
  } else {
    CountDown(game, daysLeft);
  }
}

void ArrestRoswen(GameFiles& game, const Settings& settings, Random& random,
                  std::size_t holdingIndex) {
  if (settings.arrestOdds == 0) return;
  if (!random.DrawOneIn(settings.arrestOdds)) return;
  if (!RoswenIsFree(game)) return;

  game.AppendNewsEntry(kArrestLine, kArrestNewsSite);
  WriteNumberFile(game.files(), game.GamePath(kMarriageFileName),
                  PlayerNumber(holdingIndex), kArrestMarriageSite);
  const std::uint8_t term = DrawJailTerm(settings.jailTermMax, random);
  WriteNumberFile(game.files(), kJailTermFileName, std::to_string(term),
                  kArrestJailFileSite);
}

}  // namespace brackwen
