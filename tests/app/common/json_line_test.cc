#include "app/common/json_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brackwen {
namespace {

// Every byte a file or a name may hold comes out as valid JSON.
TEST(JsonStringTest, EscapesWhatJsonAsksAndKeepsValidUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "\"plain\""},
      {"a \"quoted\" \\ back", "\"a \\\"quoted\\\" \\\\ back\""},
      {"tab\tcr\rlf\n", "\"tab\\tcr\\rlf\\n\""},
      {std::string("nul\0bell\x07" "del\x7F", 13), "\"nul\\u0000bell\\u0007del\\u007f\""},
      {"Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80", "\"Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      // A code page's byte, a cut sequence, an overlong form, a surrogate.
      {"Zo\x89", "\"Zo\\u0089\""},
      {"\xE2\x82", "\"\\u00e2\\u0082\""},
      {"\xC0\xAF", "\"\\u00c0\\u00af\""},
      {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
  };
  for (const auto& [bytes, json] : cases) EXPECT_EQ(JsonString(bytes), json) << json;
}

// Plain bytes are taken eight at a time: a byte that must be escaped is
// escaped wherever it stands among them, as it is alone.
TEST(JsonStringTest, AByteToEscapeIsEscapedAtAnyPlaceInALongString) {
  const auto inner = [](std::string_view bytes) {
    const std::string json = JsonString(bytes);
    return json.substr(1, json.size() - 2);
  };
  const std::string plain = "abcdefghijklmnopqrstuvwxyz ~!";
  const std::vector<std::string> specials = {std::string(1, '\0'), "\x1f", "\"", "\\", "\x7f",
                                             "\x80", "\xff", "\n", "\xc2\x9b"};
  for (const std::string& special : specials) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      const std::string before = plain.substr(0, at), after = plain.substr(at);
      EXPECT_EQ(JsonString(before + special + after),
                "\"" + before + inner(special) + after + "\"") << at;
    }
  }
  EXPECT_EQ(inner(plain + plain), plain + plain);
}

TEST(JsonLineTest, OneObjectOnOneLineInTheOrderAdded) {
  JsonLine line;
  line.Add("night", std::uint64_t{7})
      .Add("seed", std::optional<std::uint32_t>{})
      .Add("args", std::vector<std::string>{"-C", "a \"b\""})
      .Add("forced", false)
      .Add("fines", std::int64_t{-3})
      .Add("how", "written-back");
  EXPECT_EQ(line.Text(),
            "{\"night\":7,\"seed\":null,\"args\":[\"-C\",\"a \\\"b\\\"\"],\"forced\":false,"
            "\"fines\":-3,\"how\":\"written-back\"}\n");
  EXPECT_EQ(JsonLine().Add("args", std::vector<std::string>{}).Text(), "{\"args\":[]}\n");
}

}  // namespace
}  // namespace brackwen
