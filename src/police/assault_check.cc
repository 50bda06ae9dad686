/*
 * Fines a player whose name stands in a scan log line beside that of a record at a low enough
 * level. The first call to Check reads the player file, searches the log for everyone in it in one
 * go and keeps the verdicts in State. Later calls look a verdict up by name and level, and go back
 * to the log only for a pair not met before. A guilty verdict mails a notice and lowers the gold
 * of the entry passed in.
 */
#include "police/assault_check.h"

#include <map>
#include <utility>
#include <vector>

#include "base/exact_math.h"
#include "police/minor_search.h"
#include "messages/news_blocks.h"
#include "roster/roster.h"

namespace brackwen {
namespace {

// Each file step and the notice has its own site, so a failure can be traced to the step that
// reported it.
constexpr Site kOpenPlayersSite{segment::kPolice, 0x0020};
constexpr Site kReadPlayersSite{segment::kPolice, 0x0021};
constexpr Site kClosePlayersSite{segment::kPolice, 0x0022};
constexpr Site kOpenScanLogSite{segment::kPolice, 0x0023};
constexpr Site kReadScanLogSite{segment::kPolice, 0x0024};
constexpr Site kCloseScanLogSite{segment::kPolice, 0x0025};
constexpr Site kNoticeSite{segment::kPolice, 0x0026};

// Every record is read, so many at a time.
constexpr std::size_t kRecordsPerRead = 64;

constexpr std::string_view kGuiltyLine =
    "`2  The Kess Police find you GUILTY of Assault & Battery on a minor.";
constexpr std::string_view kYourFine = "`2  Your fine is `4";

NamedLevel NameAndLevelOf(const PlayerRecord& record) {
  return {record.name(), record.level()};
}

// The names and levels of every record of the player file, in file order.
std::vector<NamedLevel> ReadNamesAndLevels(FileSystem& files,
                                           const std::string& path) {
  std::unique_ptr<File> file;
  CheckAt(files.Open(path, OpenMode::kRead, &file), kOpenPlayersSite,
          "cannot open", path);
  std::vector<NamedLevel> records;
  // One record serves every read, so its name and level are copied out before the next read.
  PlayerRecord record;
  RecordReader reader(*file, path, kReadPlayersSite, kRecordsPerRead);
  while (reader.Next(&record)) {
    records.push_back(NameAndLevelOf(record));
  }
  CheckAt(file->Close(), kClosePlayersSite, "cannot close", path);
  return records;
}

std::vector<std::string> NoticeLines(std::int32_t fine) {
  return {"`2", std::string(kGuiltyLine),
          std::string(kYourFine) + std::to_string(fine)};
}

}  // namespace

struct AssaultCheck::State {
  using Key = std::pair<std::string, std::int16_t>;

  std::vector<NamedLevel> records;
  bool scanLogFound = false;
  // A key is entered before its search; false means no finding so far.
  std::map<Key, bool> guilty;
};

AssaultCheck::AssaultCheck(GameFiles& game, const Settings& settings,
                           std::string scanLogPath)
    : game_(game), settings_(settings), scanLogPath_(std::move(scanLogPath)) {}

AssaultCheck::~AssaultCheck() = default;

std::optional<std::int32_t> AssaultCheck::Check(PlayerRecord& entry,
                                                std::string_view playerNumber) {
  const NamedLevel player = NameAndLevelOf(entry);
  if (!state_) ReadFilesOnce(player);
  if (!IsGuilty(player)) return std::nullopt;

  // Level 12 at a rate of 5 gives 1728 * 5 = 8640.
  const std::int32_t fine =
      ClampToInt32(Cube(player.level) * settings_.assaultFineRate);
  game_.AppendMailEntry(playerNumber, NoticeLines(fine), kNoticeSite);
  // The whole fine comes off even when gold is short: 100 less 8640 gives -8540. Widening first
  // keeps the subtraction from overflowing.
  entry.SetGold(ClampToInt32(static_cast<Wide>(entry.gold()) - fine));
  return fine;
}

// Every record of the file is a player the pass will most likely ask
// about, so one pass over the log answers them all together.
void AssaultCheck::ReadFilesOnce(const NamedLevel& firstPlayer) {
  auto state = std::make_unique<State>();
  state->records = ReadNamesAndLevels(game_.files(),
                                      game_.paths().playerFile());
  state->scanLogFound = FileExists(game_.files(), scanLogPath_);
  std::vector<NamedLevel> players;
  auto foresee = [&](const NamedLevel& p) {
    // Records that share name and level are searched for once.
    if (state->guilty.try_emplace({p.name, p.level}, false).second) {
      players.push_back(p);
    }
  };
  // The entry in memory may differ from its record on file, so it joins the first pass explicitly.
  foresee(firstPlayer);
  for (const NamedLevel& record : state->records) foresee(record);
  // SearchScanLog works through state_, so this must come before it.
  state_ = std::move(state);
  SearchScanLog(players);
}

// A player the file does not hold under his name and level (a record
// renamed in memory tonight) gets a pass of his own.
bool AssaultCheck::IsGuilty(const NamedLevel& player) {
  const auto known = state_->guilty.find({player.name, player.level});
  if (known != state_->guilty.end()) return known->second;
  // Entered first, so that at() below finds the key even when the search finds nothing.
  state_->guilty.emplace(std::make_pair(player.name, player.level), false);
  SearchScanLog({player});
  return state_->guilty.at({player.name, player.level});
}

void AssaultCheck::SearchScanLog(const std::vector<NamedLevel>& players) {
  // Without a log every verdict stays false.
  if (!state_->scanLogFound) return;
  MinorSearch search(state_->records, settings_.minorLevelGap, players);
  std::unique_ptr<File> file;
  CheckAt(game_.files().Open(scanLogPath_, OpenMode::kRead, &file),
          kOpenScanLogSite, "cannot open", scanLogPath_);
  NewsBlocks blocks(*file, kReadScanLogSite);
  std::string_view block;
  // The work is done in the condition; the loop ends early once no open player remains.
  while (blocks.Next(&block) && search.TestBlock(block)) {
  }
  if (!search.AllFound()) blocks.Drain();
  CheckAt(file->Close(), kCloseScanLogSite, "cannot close", scanLogPath_);
  for (std::size_t p = 0; p < players.size(); ++p) {
    // Only findings are written, under the index the player had in the search.
    if (search.Found(p)) {
      state_->guilty[{players[p].name, players[p].level}] = true;
    }
  }
}

}  // namespace brackwen
