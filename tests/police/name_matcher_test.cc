#include "police/name_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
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
