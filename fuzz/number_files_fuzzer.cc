// marry.dat, marrage.dat and coptime.dat of any bytes: Roswen's countdown
// and arrest and the daily guard read them by the number and line rules,
// fail only with 106, and leave each file in one of the forms they write.
#include <cstddef>
#include <cstdint>

#include "app/guard/daily_guard.h"
#include "base/random.h"
#include "settings/settings.h"
#include "fuzz_support.h"
#include "messages/game_files.h"
#include "messages/text_reader.h"
#include "platform/memory_platform.h"
#include "town/roswen.h"

namespace brackwen::fuzz {
namespace {

constexpr std::size_t kHoldingIndex = 3;

// The first number of a file as the number rule reads it; nothing when
// its text is no number.
std::optional<std::int32_t> FirstNumber(std::string_view text) {
  text = Readable(text);
  // Line ends count as blanks, so the number may stand on a later line: an empty line and then "12
  // 7" gives 12. A token is cut after 32 bytes, not refused, and a text of blanks alone reads as
  // 0.
  std::size_t at = 0;
  while (at < text.size() && static_cast<unsigned char>(text[at]) <= 32) ++at;
  std::size_t end = at;
  while (end < text.size() && end - at < 32 && static_cast<unsigned char>(text[end]) > 32) ++end;
  if (at == end) return 0;
  return ReferenceNumber(text.substr(at, end - at));
}

// Turning the value back into text and comparing demands the one plain spelling: "7" with CR LF
// passes, "07" or "+7" does not. Three bytes are the least, a digit and the line end, and that
// test also keeps the size minus 2 from going below zero.
bool IsDecimalLine(const std::string& text, int low, int high) {
  if (text.size() < 3 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  const std::optional<std::int32_t> value = ReferenceNumber(text.substr(0, text.size() - 2));
  return value && *value >= low && *value <= high && std::to_string(*value) + "\r\n" == text;
}

// The countdown alone (no arrest draw), against the model of it.
void CheckCountdown(const std::optional<std::string>& jail, const std::optional<std::string>& marriage) {
  MemoryFileSystem files;
  files.WriteFile("game/lognow.txt", "");
  if (jail) files.WriteFile("marry.dat", *jail);
  if (marriage) files.WriteFile("game/marrage.dat", *marriage);
  GameFiles game(files, GamePaths("game/"));
  const std::optional<std::int32_t> days = jail ? FirstNumber(*jail) : 0;
  try {
    ServeJailTerm(game);
  } catch (const RuntimeError& error) {
    // A failure is right only when the model found no number either; a missing jail file counts as
    // 0 and must not fail.
    Expect(error.code() == dos_error::kInvalidNumber && !days, "countdown failed", error.what());
    return;
  }
  Expect(days.has_value(), "countdown read what is no number");
  // Only the low 8 bits count as the term: 257 is 1 day and means release, 256 is 0, and -1 is 255
  // and leaves 254.
  const std::uint8_t left = static_cast<std::uint8_t>(*days);
  const std::string jailAfter = *files.ReadFile("marry.dat");
  const std::string news = *files.ReadFile("game/lognow.txt");
  if (left == 0) {
    // A term of 0 leaves the old bytes as they were, even a text such as "256"; a missing file is
    // created with 0.
    Expect(jailAfter == (jail ? *jail : "0\r\n"), "a term of 0 changed the jail file");
    Expect(news.empty(), "a term of 0 wrote news");
  } else if (left == 1) {
    Expect(jailAfter == "0\r\n" && files.ReadFile("game/marrage.dat") == "-1\r\n", "release");
    Expect(news.find("released") != std::string::npos, "release news");
  } else {
    Expect(jailAfter == std::to_string(left - 1) + "\r\n", "countdown", jailAfter);
    Expect(files.ReadFile("game/marrage.dat") == marriage, "the countdown touched marrage.dat");
    // The match stops at "day", so singular and plural both pass.
    Expect(news.find("still has `4" + std::to_string(left - 1) + "`2 day") != std::string::npos,
           "countdown news");
  }
}

// Countdown and arrest with draws: whatever they do, the files keep their
// forms and the news only grows by whole entries.
void CheckNight(const std::optional<std::string>& jail, const std::optional<std::string>& marriage,
                std::uint32_t seed, std::uint8_t arrestOdds, std::uint8_t jailTermMax) {
  MemoryFileSystem files;
  files.WriteFile("game/lognow.txt", "");
  if (jail) files.WriteFile("marry.dat", *jail);
  if (marriage) files.WriteFile("game/marrage.dat", *marriage);
  GameFiles game(files, GamePaths("game/"));
  Settings settings;
  settings.gameDir = "game/";
  settings.arrestOdds = arrestOdds;
  settings.jailTermMax = jailTermMax;
  Random random(seed);
  try {
    ServeJailTerm(game);
    ArrestRoswen(game, settings, random, kHoldingIndex);
  } catch (const RuntimeError& error) {
    Expect(error.code() == dos_error::kInvalidNumber, "night failed other than with 106");
    return;
  }
  const std::string jailAfter = *files.ReadFile("marry.dat");
  // An untouched jail file may hold odd spellings; a rewritten or newly made one has to be a plain
  // decimal from 0 to 255.
  Expect(jail == jailAfter || IsDecimalLine(jailAfter, 0, 255), "jail file form", jailAfter);
  const std::optional<std::string> marriageAfter = files.ReadFile("game/marrage.dat");
  Expect(marriageAfter == marriage || marriageAfter == "-1\r\n" ||
             marriageAfter == std::to_string(kHoldingIndex - 1) + "\r\n",
         "marriage file form");
  const std::vector<std::string> news = ReferenceLines(*files.ReadFile("game/lognow.txt"));
  Expect(news.size() % 2 == 0, "news not whole entries");
  // Each entry is a text line followed by a separator, so the separators sit at indices 1, 3, 5
  // and so on.
  for (std::size_t i = 1; i < news.size(); i += 2) {
    Expect(news[i] == kNewsSeparator, "news entry without its separator");
  }
}

void CheckGuard(const std::string& stamp, std::uint8_t day) {
  MemoryFileSystem files;
  files.WriteFile(kStampFileName, stamp);
  // Months 1 to 12 and days 1 to 28 give a date that exists whatever the byte: 30 becomes month 7,
  // day 3.
  const CalendarDate today{2024, 1 + day % 12, 1 + day % 28};
  const std::string sum = std::to_string(DayStamp(today));
  const std::vector<std::string> lines = ReferenceLines(stamp);
  // The sum alone refuses when no date follows it; when a date does, it has to be today's as well,
  // so a matching sum beside another date lets the night run.
  const bool refuse = !lines.empty() && lines[0] == sum &&
                      (lines.size() < 2 || lines[1].empty() || lines[1] == DateText(today));
  const GuardVerdict verdict = CheckDailyGuard(files, today);
  Expect((verdict == GuardVerdict::kRefused) == refuse, "guard verdict differs from the model");
  const std::string after = *files.ReadFile(kStampFileName);
  Expect(refuse ? after == stamp : after == sum + "\r\n" + DateText(today) + "\r\nstarted\r\n",
         "stamp file", after);
}

}  // namespace
}  // namespace brackwen::fuzz

// Byte 0: which files exist; bytes 1 to 4: the generator's state; byte 5:
// the odds; byte 6: the day; the rest, split at bytes 0: marry.dat,
// marrage.dat, coptime.dat.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brackwen;
  if (size < 7) return 0;
  const std::vector<std::string> parts =
      fuzz::SplitAtZeros(fuzz::AsText(data + 7, size - 7), 3);
  auto part = [&](std::size_t i, std::uint8_t present) -> std::optional<std::string> {
    if ((data[0] & present) == 0) return std::nullopt;
    // A file marked present without its part is an empty file, which the checks treat differently
    // from a missing one.
    return i < parts.size() ? parts[i] : std::string();
  };
  const std::optional<std::string> jail = part(0, 1);
  const std::optional<std::string> marriage = part(1, 2);
  // Byte 4 is widened before its shift, since an int would overflow for 128 and above.
  const std::uint32_t seed = static_cast<std::uint32_t>(data[1]) | (data[2] << 8) |
                             (data[3] << 16) | (static_cast<std::uint32_t>(data[4]) << 24);
  fuzz::CheckCountdown(jail, marriage);
  // One byte serves two settings: 0x3A gives odds of 10 and a longest term of 3, each from 0 to
  // 15.
  fuzz::CheckNight(jail, marriage, seed, data[5] & 0x0F, data[5] >> 4);
  fuzz::CheckGuard(parts.size() > 2 ? parts[2] : std::string(), data[6]);
  return 0;
}
