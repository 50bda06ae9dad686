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

// marrage.dat is the game's: a new one takes the player file's group and
// mode. marry.dat is the program's own.
void WriteMarriage(GameFiles& game, std::string_view number, Site base) {
  WriteNumberFile(game.files(), game.paths().marriage(), number, base,
                  game.newFileLike(), game.notes());
}

void WriteJailTerm(GameFiles& game, std::uint8_t days, Site base) {
  WriteNumberFile(game.files(), kJailTermFileName, std::to_string(days), base,
                  NewFileLike{}, game.notes());
}

void ReleaseRoswen(GameFiles& game) {
  WriteMarriage(game, kRoswenFreeText, kReleaseMarriageSite);
  game.AppendNewsEntry(kReleaseLine, kReleaseNewsSite);
  WriteJailTerm(game, kNoJailTerm, kReleaseJailFileSite);
}

void CountDown(GameFiles& game, std::uint8_t daysLeft) {
  const std::uint8_t remaining = static_cast<std::uint8_t>(daysLeft - 1);
  game.AppendNewsEntry(CountdownLine(remaining), kCountdownNewsSite);
  WriteJailTerm(game, remaining, kCountdownJailFileSite);
}

bool RoswenIsFree(GameFiles& game) {
  return ReadMarriage(game.files(), game.paths(), kArrestMarriageReadSite) ==
         kRoswenFree;
}

std::uint8_t DrawJailTerm(std::uint8_t jailTermMax, Random& random) {
  // With no maximum she is held without a term, and no draw is taken.
  if (jailTermMax == 0) return kNoJailTerm;
  return static_cast<std::uint8_t>(random.DrawBelow(jailTermMax) + 1);
}

}  // namespace

void CheckJailTermFile(GameFiles& game) {
  FileSystem& files = game.files();
  // marrage.dat is read only on an arrest, after the news; a huge one is
  // refused here, before anything is written.
  CheckNumberFileSize(files, game.paths().marriage(), kArrestMarriageReadSite);
  const EntryKind kind = files.Stat(kJailTermFileName);
  // A missing file is made with "0" by the countdown; the stamp was just
  // replaced in the same directory, so it takes new files.
  if (kind == EntryKind::kMissing) return;
  if (kind != EntryKind::kFile) {
    throw RuntimeError(dos_error::kAccessDenied, kJailFileSeedSite,
                       std::string(kJailTermFileName) +
                           " is damaged: it is not a regular file, so it can be "
                           "neither read nor made");
  }
  ReadJailTerm(files, kJailFileReadSite);
}

void ServeJailTerm(GameFiles& game) {
  FileSystem& files = game.files();
  if (!FileExists(files, kJailTermFileName)) {
    WriteJailTerm(game, kNoJailTerm, kJailFileSeedSite);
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
  // The term first: at every stop, a marrage.dat that holds her comes with
  // a term that lets her go (unless there is no maximum). No other draw
  // lies between, so the draws keep their order.
  const std::uint8_t term = DrawJailTerm(settings.jailTermMax, random);
  WriteJailTerm(game, term, kArrestJailFileSite);
  WriteMarriage(game, PlayerNumber(holdingIndex), kArrestMarriageSite);
}

}  // namespace brackwen
