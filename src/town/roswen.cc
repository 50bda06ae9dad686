#include "town/roswen.h"

#include <memory>
#include <string>
#include <string_view>

#include "messages/text_reader.h"
#include "platform/file_system.h"
#include "roster/roster.h"

namespace brackwen {
namespace {

// The low 8 bits of this mean Roswen is bound to nobody.
constexpr std::uint8_t kFree = 255;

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

Site Step(Site base, std::uint16_t step) {
  return Site{base.segment, static_cast<std::uint16_t>(base.offset + step)};
}

// Reads the one number of a small text file and keeps its low 8 bits.
std::uint8_t ReadNumberFile(FileSystem& files, const std::string& path,
                            Site base) {
  std::unique_ptr<File> file;
  Check(files.Open(path, OpenMode::kRead, &file), Step(base, 0));
  std::int32_t number = 0;
  {
    TextReader reader(*file, Step(base, 1));
    number = reader.ReadNumber(Step(base, 2));
  }
  Check(file->Close(), Step(base, 3));
  return static_cast<std::uint8_t>(number);
}

// Replaces a small text file's contents with one number and CR LF.
void RewriteNumberFile(FileSystem& files, const std::string& path,
                       std::string_view number, Site base) {
  std::unique_ptr<File> file;
  Check(files.Create(path, &file), Step(base, 0));
  Check(file->Write(std::string(number) + "\r\n"), Step(base, 1));
  Check(file->Close(), Step(base, 2));
}

std::string CountdownLine(std::uint8_t daysLeft) {
  return "`#  Roswen `2still has `4" + std::to_string(daysLeft) + "`2 " +
         (daysLeft == 1 ? "day" : "days") + " of confinement left.";
}

void ReleaseRoswen(GameFiles& game) {
  RewriteNumberFile(game.files(), game.GamePath(kMarriageFileName), "-1",
                    kReleaseMarriageSite);
  game.AppendNewsEntry(kReleaseLine, kReleaseNewsSite);
  RewriteNumberFile(game.files(), kJailTermFileName, "0",
                    kReleaseJailFileSite);
}

void CountDown(GameFiles& game, std::uint8_t daysLeft) {
  const std::uint8_t remaining = static_cast<std::uint8_t>(daysLeft - 1);
  game.AppendNewsEntry(CountdownLine(remaining), kCountdownNewsSite);
  RewriteNumberFile(game.files(), kJailTermFileName,
                    std::to_string(remaining), kCountdownJailFileSite);
}

// Free when there is no marriage file or it reads 255 (-1 included).
bool RoswenIsFree(GameFiles& game) {
  const std::string path = game.GamePath(kMarriageFileName);
  if (!FileExists(game.files(), path)) return true;
  return ReadNumberFile(game.files(), path, kArrestMarriageReadSite) == kFree;
}

std::uint8_t DrawJailTerm(std::uint8_t jailTermMax, Random& random) {
  // With no maximum she is held without a term, and no draw is taken.
  if (jailTermMax == 0) return 0;
  return static_cast<std::uint8_t>(random.DrawBelow(jailTermMax) + 1);
}

}  // namespace

void ServeJailTerm(GameFiles& game) {
  FileSystem& files = game.files();
  if (!FileExists(files, kJailTermFileName)) {
    RewriteNumberFile(files, kJailTermFileName, "0", kJailFileSeedSite);
  }
  const std::uint8_t daysLeft =
      ReadNumberFile(files, kJailTermFileName, kJailFileReadSite);
  if (daysLeft == 0) return;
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
  RewriteNumberFile(game.files(), game.GamePath(kMarriageFileName),
                    PlayerNumber(holdingIndex), kArrestMarriageSite);
  const std::uint8_t term = DrawJailTerm(settings.jailTermMax, random);
  RewriteNumberFile(game.files(), kJailTermFileName, std::to_string(term),
                    kArrestJailFileSite);
}

}  // namespace brackwen
