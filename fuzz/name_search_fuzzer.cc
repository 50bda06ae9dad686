// The one-pass name search against the rule read player by player: random
// names (names inside names, names with line ends) and news built from
// them, with names that end at the 255th character, CR, LF, CR LF, byte 26
// and "self d" cut by a line end. The assault search (both ways of
// scanning, news read in chunks of any size) must convict exactly whom the
// per-player reference convicts; the matcher's lines, screen and stop must
// agree with a plain search of each line, the screen with and without a
// veto.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/per_player_reference.h"
#include "fuzz_support.h"
#include "messages/news_blocks.h"
#include "platform/memory_platform.h"
#include "police/minor_search.h"
#include "police/name_matcher.h"

namespace brackwen::fuzz {
namespace {

// Takes bytes from the front of the input; zero once it is used up.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  bool Done() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Few letters, so that names run into each other and into the news.
std::string NameFrom(Bytes& bytes) {
  static constexpr char kLetters[] = {'B', 'o', 'b', ' ', 's', 'e', 'l', 'f', 'd', '\r'};
  const std::size_t length = 1 + bytes.Next() % 12;
  std::string name;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t b = bytes.Next();
    // Now and then any byte at all, a line end or byte 26 among them.
    name += b >= 240 ? static_cast<char>(bytes.Next()) : kLetters[b % sizeof kLetters];
  }
  return name;
}

std::string NewsFrom(Bytes& bytes, const std::vector<NamedLevel>& records) {
  std::string news;
  std::size_t lineStart = 0;
  while (!bytes.Done()) {
    const std::uint8_t op = bytes.Next();
    switch (op % 12) {
      case 0: news += "\r\n"; lineStart = news.size(); break;
      case 1: news += '\r'; lineStart = news.size(); break;
      case 2: news += '\n'; lineStart = news.size(); break;
      case 3: news += "self d"; break;
      case 4: news += "self"; break;  // " d" may follow on the next line
      case 5: news += " d"; break;
      case 6: news += '\x1a'; break;
      case 7: {
        // The next name is to end just before, at or after the 255th
        // character of the line.
        const std::string& name = records[bytes.Next() % records.size()].name;
        const std::size_t end = 253 + bytes.Next() % 5;
        const std::size_t used = news.size() - lineStart + name.size();
        if (end > used) news += std::string(end - used, '-');
        news += name;
        break;
      }
      case 8: news += static_cast<char>(bytes.Next()); break;
      default: news += records[op % records.size()].name; break;
    }
  }
  return news;
}

struct Outcome {
  std::vector<bool> found;
  bool allFound = false;
};

Outcome Search(const std::vector<NamedLevel>& records, std::uint8_t gap,
               const std::string& news, std::size_t chunk, NameMatcher::Scan scan) {
  MemoryFileSystem files;
  files.WriteFile("news.txt", news);
  std::unique_ptr<File> file;
  Expect(files.Open("news.txt", OpenMode::kRead, &file).ok(), "cannot open the news");
  MinorSearch search(records, gap, records, scan);
  NewsBlocks blocks(*file, Site{}, chunk);
  std::string_view block;
  while (blocks.Next(&block) && search.TestBlock(block)) {
  }
  Outcome outcome;
  for (std::size_t p = 0; p < records.size(); ++p) outcome.found.push_back(search.Found(p));
  outcome.allFound = search.AllFound();
  return outcome;
}

// Hears every line, and stops at the line `stopAt` (counted from 0).
class Recorder : public NameMatcher::LineSink {
 public:
  explicit Recorder(std::size_t stopAt) : stopAt_(stopAt) {}
  bool OnLine(std::string_view line, const std::vector<std::uint32_t>& ids) override {
    std::vector<std::uint32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    lines.emplace_back(std::string(line), sorted);
    return lines.size() != stopAt_ + 1;
  }
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> lines;

 private:
  std::size_t stopAt_;
};

// The lines of `block` as ScanLines reads them: CR and LF end a line, each
// counts with its first 255 bytes; with each, where it ends in the block.
struct ModelLine {
  std::string text;
  std::size_t next;  // just past its line end
};
std::vector<ModelLine> ModelLines(const std::string& block) {
  std::vector<ModelLine> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= block.size(); ++i) {
    if (i < block.size() && block[i] != '\r' && block[i] != '\n') continue;
    lines.push_back({block.substr(start, std::min<std::size_t>(i - start, 255)),
                     std::min(i + 1, block.size())});
    start = i + 1;
  }
  return lines;
}

void CheckMatcher(const std::vector<std::string>& names, const std::string& block,
                  const std::vector<std::int32_t>& low, const std::vector<std::int32_t>& high,
                  const std::string& veto, std::size_t stopAt) {
  const std::vector<ModelLine> model = ModelLines(block);
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> withNames;
  std::vector<std::string> passing;
  std::size_t stopNamed = block.size(), stopScreened = block.size();
  for (const ModelLine& line : model) {
    std::vector<std::uint32_t> ids;
    std::int32_t lowest = INT32_MAX, highest = INT32_MIN;
    for (std::uint32_t id = 0; id < names.size(); ++id) {
      if (line.text.find(names[id]) == std::string::npos) continue;
      ids.push_back(id);
      lowest = std::min(lowest, low[id]);
      highest = std::max(highest, high[id]);
    }
    if (!ids.empty() && withNames.size() <= stopAt) {
      withNames.emplace_back(line.text, ids);
      if (withNames.size() == stopAt + 1) stopNamed = line.next;
    }
    const bool vetoed = !veto.empty() && line.text.find(veto) != std::string::npos;
    if (lowest < highest && !vetoed && passing.size() <= stopAt) {
      passing.push_back(line.text);
      if (passing.size() == stopAt + 1) stopScreened = line.next;
    }
  }
  for (const NameMatcher::Scan scan : {NameMatcher::Scan::kFastest, NameMatcher::Scan::kPortable}) {
    NameMatcher matcher(names, scan);
    Recorder named(stopAt);
    const std::size_t stoppedNamed = matcher.ScanLines(block, 0, block.size(), 255, named);
    Expect(named.lines == withNames, "the lines and names of a scan differ from a plain search");
    Expect(stoppedNamed == stopNamed, "a scan stopped at the wrong place");
    matcher.SetScreen(low, high);
    matcher.SetVeto(veto);
    Recorder screened(stopAt);
    const std::size_t stoppedScreened = matcher.ScreenLines(block, 0, block.size(), 255, screened);
    std::vector<std::string> texts;
    for (const auto& line : screened.lines) texts.push_back(line.first);
    Expect(texts == passing, "the screen passed other lines than a plain search");
    Expect(stoppedScreened == stopScreened, "a screen stopped at the wrong place");
  }
}

}  // namespace
}  // namespace brackwen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brackwen;
  fuzz::Bytes bytes(data, size);
  const std::uint8_t gap = bytes.Next() % 8;
  const std::size_t chunk = 1 + bytes.Next() % 80;
  const std::size_t stopAt = bytes.Next() % 8;
  std::vector<NamedLevel> records(1 + bytes.Next() % 10);
  for (NamedLevel& record : records) {
    record.name = fuzz::NameFrom(bytes);
    record.level = static_cast<std::int16_t>(bytes.Next() % 24);
  }
  const std::string news = fuzz::NewsFrom(bytes, records);

  const test_support::PerPlayerReference reference(records, gap, news);
  bool all = true;
  std::vector<bool> expected;
  for (const NamedLevel& record : records) {
    expected.push_back(reference.Guilty(record));
    all = all && expected.back();
  }
  for (const NameMatcher::Scan scan : {NameMatcher::Scan::kFastest, NameMatcher::Scan::kPortable}) {
    const fuzz::Outcome outcome = fuzz::Search(records, gap, news, chunk, scan);
    for (std::size_t p = 0; p < records.size(); ++p) {
      fuzz::Expect(outcome.found[p] == expected[p],
                   expected[p] ? "a guilty player went free" : "an innocent player was found",
                   std::string(fuzz::Readable(records[p].name)));
    }
    fuzz::Expect(outcome.allFound == all, "the search ended early, or read on in vain");
  }

  // The matcher by itself, on the news as one block (byte 26 is a byte like
  // any other here), over the distinct names.
  std::vector<std::string> names;
  std::vector<std::int32_t> low, high;
  for (const NamedLevel& record : records) {
    if (std::find(names.begin(), names.end(), record.name) != names.end()) continue;
    names.push_back(record.name);
    low.push_back(record.level);
    high.push_back(record.level - gap);
  }
  // No veto, the search's, or a name (which lines hold).
  const std::string vetoes[] = {"", "self d", names.front()};
  fuzz::CheckMatcher(names, news, low, high, vetoes[chunk % 3], stopAt);
  return 0;
}
