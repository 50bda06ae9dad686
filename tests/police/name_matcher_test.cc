#include "police/name_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace brackwen {
namespace {

std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(NameMatcherTest, FindsOverlappingAndNestedNamesOnce) {
  NameMatcher matcher({"he", "she", "his", "hers", "Bob", "Bobby", "b"});
  const struct {
    std::string text;
    std::vector<std::uint32_t> ids;
  } cases[] = {
      {"", {}},
      {"ushers", {0, 1, 3}},
      {"Bobby and Bob", {4, 5, 6}},
      {"BOBBY", {}},
      {"hishis", {2}},
      {"Bo\xffgb", {6}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sorted(matcher.NamesIn(c.text)), c.ids) << c.text;
  }
}

// Against a plain search for each name, over every byte value.
TEST(NameMatcherTest, AgreesWithSearchingNameByName) {
  std::mt19937 random(7);
  auto randomText = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly a few letters, so that names overlap; now and then any byte.
      text.push_back(random() % 8 == 0 ? static_cast<char>(random() % 256)
                                       : "aAbB\x80 "[random() % 6]);
    }
    return text;
  };
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> names;
    while (names.size() < 150) {
      std::string name = randomText(1 + random() % 6);
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
    NameMatcher matcher(names);
    for (int line = 0; line < 40; ++line) {
      const std::string text = randomText(random() % 256);
      std::vector<std::uint32_t> expected;
      for (std::uint32_t id = 0; id < names.size(); ++id) {
        if (text.find(names[id]) != std::string::npos) expected.push_back(id);
      }
      ASSERT_EQ(Sorted(matcher.NamesIn(text)), expected) << text;
    }
  }
}

}  // namespace
}  // namespace brackwen

namespace brackwen {
namespace {

constexpr NameMatcher::Scan kBothScans[] = {NameMatcher::Scan::kFastest,
                                            NameMatcher::Scan::kPortable};

// Every line the scan hands on, with its sorted ids.
class LineRecorder : public NameMatcher::LineSink {
 public:
  explicit LineRecorder(std::size_t stopAfter = SIZE_MAX) : stopAfter_(stopAfter) {}
  bool OnLine(std::string_view line, const std::vector<std::uint32_t>& ids) override {
    lines.emplace_back(std::string(line), Sorted(ids));
    return lines.size() < stopAfter_;
  }
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> lines;

 private:
  std::size_t stopAfter_;
};

// The lines of a block, each cut to 255 bytes, with the names each holds.
std::vector<std::pair<std::string, std::vector<std::uint32_t>>> PlainLines(
    const std::vector<std::string>& names, const std::string& block) {
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= block.size(); ++i) {
    if (i < block.size() && block[i] != '\r' && block[i] != '\n') continue;
    const std::string line = block.substr(start, std::min<std::size_t>(i - start, 255));
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = 0; id < names.size(); ++id) {
      if (line.find(names[id]) != std::string::npos) ids.push_back(id);
    }
    if (!ids.empty()) lines.emplace_back(line, ids);
    start = i + 1;
  }
  return lines;
}

// Lines long enough for the wide scan, and its last bytes, which it leaves
// to the byte-by-byte one: names cut by line ends, at the 255th byte, in
// each other, in CR LF, lone CR and lone LF lines.
TEST(NameMatcherTest, ScanLinesFindsTheNamesOfEachLineAlone) {
  const std::vector<std::string> names = {"Bob", "Bobby", "Kavindor", "Ulmaren",
                                          "b", "Mitho the Bold Ones"};
  const std::string filler(40, '.');
  const struct {
    const char* what;
    std::string block;
  } cases[] = {
      {"names in names", filler + "Bobby hit Kavindor\r\n" + filler + "Ulmaren\r\n"},
      {"cut by line ends", "Bo\r\nbby Kavin\ndor " + filler + "Ulma\rren Mitho the Bold Ones"},
      {"at the 255th byte", std::string(247, '-') + "Ulmaren\r\n" + std::string(248, '-') +
                                "Ulmaren\n" + std::string(250, '-') + "Kavindor\r"},
      {"only line ends", "\r\n\n\r\r\n" + filler + "\n"},
      {"a short block", "Bob\rb"},
      {"a long name in the last bytes", filler + filler + "x Mitho the Bold Ones"},
  };
  for (const auto& c : cases) {
    for (const NameMatcher::Scan scan : kBothScans) {
      NameMatcher matcher(names, scan);
      LineRecorder recorder;
      EXPECT_EQ(matcher.ScanLines(c.block, 0, c.block.size(), 255, recorder), c.block.size());
      EXPECT_EQ(recorder.lines, PlainLines(names, c.block))
          << c.what << (scan == NameMatcher::Scan::kPortable ? ", portable" : "");
    }
  }
}

TEST(NameMatcherTest, ScanLinesAgreesWithAPlainSearchOfEachLine) {
  std::mt19937 random(11);
  auto randomText = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned kind = random() % 16;
      text.push_back(kind == 0 ? static_cast<char>(random() % 256)
                               : kind < 3 ? "\r\n"[random() % 2] : "aAbB\x80 "[random() % 6]);
    }
    return text;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> names;
    const std::size_t count = 1 + random() % 150;
    while (names.size() < count) {
      std::string name = randomText(1 + random() % 14);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    const std::string block = randomText(random() % 2000);
    // The lines of a middle stretch only, reading bytes on either side.
    const std::size_t from = random() % (block.size() + 1);
    const std::size_t to = from + random() % (block.size() - from + 1);
    const std::string stretch = block.substr(from, to - from);
    const auto expected = PlainLines(names, stretch);
    for (const NameMatcher::Scan scan : kBothScans) {
      NameMatcher matcher(names, scan);
      LineRecorder recorder;
      matcher.ScanLines(block, from, to, 255, recorder);
      ASSERT_EQ(recorder.lines, expected) << "round " << round;
    }
  }
}

// The lines of a block whose names' lowest low value, each line cut to
// `cut` bytes, is below their highest high value, and that do not hold
// `veto` (unless it is empty).
std::vector<std::string> PlainScreen(const std::vector<std::string>& names,
                                     const std::vector<std::int32_t>& low,
                                     const std::vector<std::int32_t>& high,
                                     const std::string& block, std::size_t cut,
                                     const std::string& veto = "") {
  std::vector<std::string> passing;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= block.size(); ++i) {
    if (i < block.size() && block[i] != '\r' && block[i] != '\n') continue;
    const std::string line = block.substr(start, std::min(i - start, cut));
    std::int32_t lowest = INT32_MAX, highest = INT32_MIN;
    for (std::uint32_t id = 0; id < names.size(); ++id) {
      if (line.find(names[id]) == std::string::npos) continue;
      lowest = std::min(lowest, low[id]);
      highest = std::max(highest, high[id]);
    }
    const bool vetoed = !veto.empty() && line.find(veto) != std::string::npos;
    if (lowest < highest && !vetoed) passing.push_back(line);
    start = i + 1;
  }
  return passing;
}

// Names of few letters share their first bytes, so that several stand
// behind one look-up and the full one is needed; lines run past the
// screen's cut, which the wide scan must then work out itself.
TEST(NameMatcherTest, ScreenLinesAgreesWithAPlainScreenOfEachLine) {
  std::mt19937 random(23);
  auto randomText = [&](std::size_t length, const char* letters) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned kind = random() % 24;
      text.push_back(kind == 0 ? "\r\n"[random() % 2]
                               : letters[random() % std::strlen(letters)]);
    }
    return text;
  };
  for (int round = 0; round < 300; ++round) {
    const char* letters = round % 2 ? "aAbB " : "abcdefghABCDEFGH. ";
    std::vector<std::string> names;
    std::vector<std::int32_t> low, high;
    const std::size_t count = 1 + random() % 150;
    while (names.size() < count) {
      std::string name = randomText(1 + random() % 14, letters);
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      names.push_back(name);
      low.push_back(static_cast<std::int32_t>(random() % 60));
      high.push_back(static_cast<std::int32_t>(random() % 60) - 45);
    }
    const std::string block = randomText(random() % 3000, letters);
    const std::size_t from = random() % (block.size() + 1);
    const std::size_t to = from + random() % (block.size() - from + 1);
    const std::size_t cut = std::vector<std::size_t>{255, 100, 79, 12, 3}[random() % 5];
    // No veto, or one of any size: the wide screen's own test takes two to
    // eight bytes.
    const std::string veto = round % 3 == 0 ? "" : randomText(1 + random() % 10, letters);
    const auto expected =
        PlainScreen(names, low, high, block.substr(from, to - from), cut, veto);
    for (const NameMatcher::Scan scan : kBothScans) {
      NameMatcher matcher(names, scan);
      matcher.SetScreen(low, high);
      matcher.SetVeto(veto);
      LineRecorder recorder;
      EXPECT_EQ(matcher.ScreenLines(block, from, to, cut, recorder), to);
      std::vector<std::string> passed;
      for (const auto& line : recorder.lines) passed.push_back(line.first);
      ASSERT_EQ(passed, expected) << "round " << round << ", cut " << cut << ", veto " << veto
                                  << (scan == NameMatcher::Scan::kPortable ? ", portable" : "");
    }
  }
}

// A line passes the screen when some name's low value in it is below some
// name's high value there; the scan stops just past the line that said so.
TEST(NameMatcherTest, ScreenLinesPassesTheLinesWhoseValuesCross) {
  const std::vector<std::string> names = {"Bob", "Bobby", "Kavindor", "Ulmaren"};
  const std::vector<std::int32_t> low = {1, 30, 20, 25};
  const std::vector<std::int32_t> high = {-9, 20, 10, 15};
  const std::string filler(40, '.');
  const std::string block = filler + "Kavindor hit Ulmaren\r\n" +  // 20 < 15? no
                            "Bobby\r\n" +                         // Bob in it: 1 < 20
                            filler + "Ulmaren, Kavindor\n" +       // no
                            "Ulmaren Bob\r" + filler;              // 1 < 15
  for (const NameMatcher::Scan scan : kBothScans) {
    NameMatcher matcher(names, scan);
    LineRecorder none;
    matcher.ScreenLines(block, 0, block.size(), 255, none);
    EXPECT_TRUE(none.lines.empty()) << "no screen set, yet a line passed";

    matcher.SetScreen(low, high);
    LineRecorder all;
    EXPECT_EQ(matcher.ScreenLines(block, 0, block.size(), 255, all), block.size());
    ASSERT_EQ(all.lines.size(), 2u);
    EXPECT_EQ(all.lines[0].first, "Bobby");
    EXPECT_EQ(all.lines[1].first, "Ulmaren Bob");

    LineRecorder first(1);
    const std::size_t stopped = matcher.ScreenLines(block, 0, block.size(), 255, first);
    EXPECT_EQ(block.substr(stopped, 1), "\n") << "a scan stops just past the CR";
  }
}

// A line whose values cross is held back when it holds the veto within
// its cut: whether its line end lies in the same 64 bytes as its names or
// far beyond them, and only the line that holds it.
TEST(NameMatcherTest, ScreenLinesHoldsBackTheLinesWithTheVeto) {
  const std::vector<std::string> names = {"Bob", "Kavindor", "Ulmaren"};
  const std::vector<std::int32_t> low = {1, 30, 30};
  const std::vector<std::int32_t> high = {-9, 20, 20};
  const std::string filler(40, '.');
  const std::string far(150, '-');
  const struct {
    const char* what;
    std::string block;
    std::vector<std::string> passing;
  } cases[] = {
      {"after the names", filler + "Bob hit Kavindor in self defense.\r\nBob hit Kavindor\r\n",
       {"Bob hit Kavindor"}},
      {"before them", filler + "self d Ulmaren Bob" + filler + "\nUlmaren Bob\n", {"Ulmaren Bob"}},
      {"far beyond them", filler + "Bob Ulmaren" + far + "self d\r\n" + filler, {}},
      {"cut by a line end", filler + "Bob Ulmaren self\r\nd" + filler,
       {filler + "Bob Ulmaren self"}},
      {"past the cut", "Bob Ulmaren" + std::string(244, ' ') + "self d\n" + filler,
       {"Bob Ulmaren" + std::string(244, ' ')}},
      {"at the block's end", filler + "Bob Ulmaren self d", {}},
      {"a name just past its line end", "Bob Ulmaren self d\nBob Ulmaren\r" + filler + filler,
       {"Bob Ulmaren"}},
  };
  for (const auto& c : cases) {
    for (const NameMatcher::Scan scan : kBothScans) {
      NameMatcher matcher(names, scan);
      matcher.SetScreen(low, high);
      matcher.SetVeto("self d");
      LineRecorder recorder;
      EXPECT_EQ(matcher.ScreenLines(c.block, 0, c.block.size(), 255, recorder), c.block.size());
      std::vector<std::string> passed;
      for (const auto& line : recorder.lines) passed.push_back(line.first);
      EXPECT_EQ(passed, c.passing)
          << c.what << (scan == NameMatcher::Scan::kPortable ? ", portable" : "");
    }
  }
}

}  // namespace
}  // namespace brackwen
