// The manual page and --help describe the same program.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "app/command_line.h"

namespace brackwen {
namespace {

// A file that can't be opened yields an empty string, which the first test checks for before it
// compares anything.
std::string ManPage() {
  std::ifstream in(std::string(BRACKWEN_SOURCE_DIR) + "/brackwen.1");
  std::ostringstream text;
  text << in.rdbuf();
  // roff writes a minus as "\-".
  std::string page = text.str();
  // Only the backslash goes, so "\-\-check" becomes "--check" and Options can read both texts by
  // the same rules.
  for (std::size_t at; (at = page.find("\\-")) != std::string::npos;) page.erase(at, 1);
  return page;
}

// The result keeps the from marker and stops before the to marker. If to is absent, npos makes the
// count so large that substr runs to the end of the text.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find(from);
  if (start == std::string::npos) return "";
  return text.substr(start, text.find(to, start + from.size()) - start);
}

bool IsOptionLetter(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

// "--check", "-h", "/?" and the like, standing alone or after a blank.
std::set<std::string> Options(const std::string& text) {
  std::set<std::string> options;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // In "--dry-run" only the first dash passes: the others follow a dash or a letter, so one
    // option isn't counted again from its middle.
    const bool start = at == 0 || !(IsOptionLetter(text[at - 1]) || std::isalnum(
                                        static_cast<unsigned char>(text[at - 1])));
    if (!start) continue;
    if (text.compare(at, 2, "/?") == 0) options.insert("/?");
    if (text.compare(at, 2, "-h") == 0 && (at + 2 == text.size() || !IsOptionLetter(text[at + 2]))) {
      options.insert("-h");
    }
    if (text.compare(at, 2, "--") == 0 && at + 2 < text.size() && text[at + 2] >= 'a' &&
        text[at + 2] <= 'z') {
      // The name stops at the first character that is neither a-z nor a dash, so "--seed=0" is
      // stored as "--seed".
      std::size_t end = at + 2;
      while (end < text.size() && IsOptionLetter(text[end])) ++end;
      options.insert(text.substr(at, end - at));
    }
  }
  return options;
}

TEST(ManPageTest, DocumentsEveryOptionOfTheUsageTextAndNoOther) {
  const std::string page = ManPage();
  ASSERT_FALSE(page.empty()) << "brackwen.1 is missing";
  const std::string usageOptions = Between(UsageText(), "Options:", "Exit status:");
  const std::string pageOptions = Between(page, ".SH OPTIONS", ".SH SETTINGS");
  EXPECT_EQ(Options(pageOptions), Options(usageOptions));
  // Two empty sets would compare equal if both headings were lost; a known option rules that out.
  EXPECT_TRUE(Options(usageOptions).count("--dry-run"));
}

TEST(ManPageTest, NamesTheVersionThatTheProgramGives) {
  const std::string version = VersionText().substr(0, VersionText().size() - 1);
  EXPECT_NE(ManPage().find(".TH BRACKWEN 1 \"2026\" \"" + version + "\""), std::string::npos);
}

}  // namespace
}  // namespace brackwen
