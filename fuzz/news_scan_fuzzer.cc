// The assault check over a scan log of any bytes and a small player file of
// any names and levels finds exactly the players that a plain search of
// each line for each player finds, and fines them exactly.
#include <cstddef>
#include <cstdint>

#include "settings/settings.h"
#include "fuzz_support.h"
#include "messages/game_files.h"
#include "platform/memory_platform.h"
#include "police/assault_check.h"
#include "roster/player_record.h"
#include "roster/roster.h"

namespace brackwen::fuzz {
namespace {

struct Player {
  std::string name;
  std::int16_t level = 0;
};

bool Holds(const std::string& line, const std::string& text) {
  // An empty text would be found at position 0 of any line, so it is refused here; a player
  // without a name is therefore neither culprit nor victim.
  return !text.empty() && line.find(text) != std::string::npos;
}

// Guilt needs one line that names both the player and somebody whose level lies more than the gap
// below his. With level 20 and gap 5 the threshold is 15: a victim of 14 counts, one of 15 does
// not. A line holding "self d" is passed over whole, whoever else it names.
bool ModelGuilty(const Player& player, const std::vector<Player>& file, int gap,
                 const std::vector<std::string>& lines) {
  // Worked out in int, so a level of -32768 less a gap of 255 gives -33023 and does not wrap as 16
  // bits would.
  const int threshold = player.level - gap;
  for (const std::string& line : lines) {
    if (!Holds(line, player.name) || Holds(line, "self d")) continue;
    for (const Player& other : file) {
      if (other.level < threshold && Holds(line, other.name)) return true;
    }
  }
  return false;
}

__extension__ typedef __int128 Exact;

// The cube of a 16-bit level reaches 2^45 in size and a 32-bit rate adds up to 2^31, so the
// product can need more than 64 bits before it is clamped. Level 1000 at rate 3 gives 3000000000
// and comes back as 2147483647.
std::int32_t ModelFine(std::int16_t level, std::int32_t rate) {
  const Exact fine = static_cast<Exact>(level) * level * level * rate;
  if (fine > INT32_MAX) return INT32_MAX;
  if (fine < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(fine);
}

// Takes bytes from the front of the input; zero once it is used up.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Rest() { return at_ < size_ ? AsText(data_ + at_, size_ - at_) : ""; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace
}  // namespace brackwen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brackwen;
  using fuzz::Player;
  fuzz::Bytes bytes(data, size);
  Settings settings;
  settings.gameDir = "game/";
  settings.minorLevelGap = bytes.Next();
  // Read as signed, so negative rates are tried too; level 10 at rate -1 gives a fine of -1000,
  // and the gold grows.
  settings.assaultFineRate = static_cast<std::int8_t>(bytes.Next());
  std::vector<Player> file(1 + bytes.Next() % 8);
  std::string players;
  for (Player& player : file) {
    const std::size_t length = bytes.Next() % 5;
    for (std::size_t i = 0; i < length; ++i) player.name += static_cast<char>(bytes.Next());
    player.level = static_cast<std::int16_t>(bytes.Next() | (bytes.Next() << 8));
    PlayerRecord record;
    record.SetName(player.name);
    record.SetLevel(player.level);
    record.SetGold(1000);
    players += std::string(record.bytes().begin(), record.bytes().end());
  }
  // One more entry that the file does not hold under its name, as a
  // holding record renamed tonight.
  const Player renamed{"X", static_cast<std::int16_t>(bytes.Next() << 7)};
  // Rest does not move the read position, so it has to follow the last Next; whatever the settings
  // and players left over becomes the log.
  const std::string scanLog = bytes.Rest();

  MemoryFileSystem files;
  files.WriteFile("game/player.dat", players);
  files.WriteFile("game/logold.txt", scanLog);
  GameFiles game(files, GamePaths(settings.gameDir));
  AssaultCheck check(game, settings, "game/logold.txt");
  const std::vector<std::string> lines = fuzz::ReferenceLines(scanLog);

  std::vector<Player> asked = file;
  // He is asked about but is missing from `file`, so the model never takes him for a victim; his
  // number is one past the last player's.
  asked.push_back(renamed);
  for (std::size_t i = 0; i < asked.size(); ++i) {
    PlayerRecord entry;
    entry.SetName(asked[i].name);
    entry.SetLevel(asked[i].level);
    entry.SetGold(1000);
    const std::string number = PlayerNumber(i + 1);
    const std::optional<std::int32_t> fine = check.Check(entry, number);
    const bool guilty = fuzz::ModelGuilty(asked[i], file, settings.minorLevelGap, lines);
    fuzz::Expect(fine.has_value() == guilty, guilty ? "a guilty player went free" : "an innocent player was fined",
                 asked[i].name + " at line count " + std::to_string(lines.size()));
    const std::optional<std::string> mail = files.ReadFile(game.paths().Mail(number));
    fuzz::Expect(mail.has_value() == guilty, "mail without a finding, or a finding without mail");
    if (!guilty) continue;
    const std::int32_t want = fuzz::ModelFine(asked[i].level, settings.assaultFineRate);
    fuzz::Expect(*fine == want, "fine differs");
    fuzz::Expect(*mail == "`2\r\n`2  The Kess Police find you GUILTY of Assault & Battery on a minor.\r\n"
                          "`2  Your fine is `4" + std::to_string(want) + "\r\n",
                 "notice differs", *mail);
    // A fine of -2147483648 would lift 1000 to 2147484648, past 32 bits, so the sum is made in 64
    // and clamped.
    const std::int64_t gold = std::max<std::int64_t>(
        INT32_MIN, std::min<std::int64_t>(INT32_MAX, std::int64_t{1000} - want));
    fuzz::Expect(entry.gold() == gold, "gold differs");
  }
  return 0;
}
