// The manual page and --help describe the same program.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/command_line.h"

namespace brackwen {
namespace {

std::string ManPage() {
  std::ifstream in(std::string(BRACKWEN_SOURCE_DIR) + "/brackwen.1");
  std::ostringstream text;
  text << in.rdbuf();
  // roff writes a minus as "\-".
  return std::regex_replace(text.str(), std::regex(R"(\\-)"), "-");
}

std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find(from);
  if (start == std::string::npos) return "";
  return text.substr(start, text.find(to, start + from.size()) - start);
}

std::set<std::string> Options(const std::string& text) {
  std::set<std::string> options;
  const std::regex option(R"((^|[^A-Za-z0-9-])(--[a-z][a-z-]*|-h|/\?))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    options.insert((*it)[2]);
  }
  return options;
}

TEST(ManPageTest, DocumentsEveryOptionOfTheUsageTextAndNoOther) {
  const std::string page = ManPage();
  ASSERT_FALSE(page.empty()) << "brackwen.1 is missing";
  const std::string usageOptions = Between(UsageText(), "Options:", "Exit status:");
  const std::string pageOptions = Between(page, ".SH OPTIONS", ".SH SETTINGS");
  EXPECT_EQ(Options(pageOptions), Options(usageOptions));
  EXPECT_TRUE(Options(usageOptions).count("--dry-run"));
}

TEST(ManPageTest, NamesTheVersionThatTheProgramGives) {
  const std::string version = VersionText().substr(0, VersionText().size() - 1);
  EXPECT_NE(ManPage().find(".TH BRACKWEN 1 \"2026\" \"" + version + "\""), std::string::npos);
}

}  // namespace
}  // namespace brackwen
