// The manual page and --help describe the same program.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "app/door/command_line.h"

namespace brackwen {
namespace {

// Checks the program's documents against its own texts by plain text search. SourceFile and
// ManPage read files under BRACKWEN_SOURCE_DIR, Between cuts out one section, and Options or
// HasNumber picks out what is compared with UsageText(). A file that can't be opened reads as an
// empty string, and so does a section whose heading is absent, so several tests first assert that
// their text isn't empty. The headings searched for are literal: renaming one in a document means
// renaming it here.
std::string SourceFile(const std::string& name) {
  std::ifstream in(std::string(BRACKWEN_SOURCE_DIR) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ManPage(const std::string& name = "brackwen.1") {
  std::ifstream in(std::string(BRACKWEN_SOURCE_DIR) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  // roff writes a minus as "\-".
  std::string page = text.str();
  // Erases only the backslash, so "\-\-check" becomes "--check", the form Options and the literal
  // searches look for.
  for (std::size_t at; (at = page.find("\\-")) != std::string::npos;) page.erase(at, 1);
  return page;
}

// The result starts with `from` itself and stops before `to`. With no `to` after it, the count is
// still larger than what remains, so substr runs to the end of the text.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find(from);
  if (start == std::string::npos) return "";
  return text.substr(start, text.find(to, start + from.size()) - start);
}

// `number` standing as a number of its own, not inside another.
bool HasNumber(const std::string& text, const std::string& number) {
  // A rejected hit doesn't end the search: for "1" in "100, 1", the first hit has a digit behind
  // it, and the later one counts.
  for (std::size_t at = text.find(number); at != std::string::npos;
       at = text.find(number, at + 1)) {
    const bool before = at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]));
    const std::size_t end = at + number.size();
    const bool after = end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]));
    if (!before && !after) return true;
  }
  return false;
}

// The dash counts as a letter so that "--dry-run" stays whole, while "--seed=1" ends at the "=".
bool IsOptionLetter(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

// "--check", "-h", "/?" and the like, standing alone or after a blank.
std::set<std::string> Options(const std::string& text) {
  std::set<std::string> options;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Keeps the dash inside "dry-run" and the second dash of "--check" from starting an option. A
    // letter directly in front also hides one, as the B of roff's "\fB" would.
    const bool start = at == 0 || !(IsOptionLetter(text[at - 1]) || std::isalnum(
                                        static_cast<unsigned char>(text[at - 1])));
    if (!start) continue;
    if (text.compare(at, 2, "/?") == 0) options.insert("/?");
    // A short option: "-" and one letter, standing alone.
    if (text[at] == '-' && at + 1 < text.size() &&
        std::isalpha(static_cast<unsigned char>(text[at + 1])) &&
        (at + 2 == text.size() || !std::isalnum(static_cast<unsigned char>(text[at + 2])))) {
      options.insert(text.substr(at, 2));
    }
    // Asks for a lowercase letter after the dashes, so a bare "--" or a rule of dashes adds
    // nothing.
    if (text.compare(at, 2, "--") == 0 && at + 2 < text.size() && text[at + 2] >= 'a' &&
        text[at + 2] <= 'z') {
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
  // Two empty sets would compare equal above; these names prove that the usage section was really
  // found and read.
  for (const char* option : {"--dry-run", "-n", "-f", "-C", "-v", "--directory", "--seed"}) {
    EXPECT_TRUE(Options(usageOptions).count(option)) << option;
  }
}

// The README's table of arguments lists the same forms.
TEST(ManPageTest, TheReadmeListsTheSameOptions) {
  const std::string readme = SourceFile("README.md");
  const std::string table = Between(readme, "| argument | what it does |", "\n\n");
  ASSERT_FALSE(table.empty()) << "README.md has no table of arguments";
  EXPECT_EQ(Options(table), Options(Between(UsageText(), "Options:", "Exit status:")));
}

// Every exit code that --help names has its row in the README's table and
// its entry in the man page.
TEST(ManPageTest, EveryExitCodeIsDocumentedInEachPlace) {
  // The line break and the blank in "\n## " let "###" subheadings stay inside the section.
  const std::string readme = Between(SourceFile("README.md"), "## Exit codes", "\n## ");
  const std::string page = Between(ManPage(), ".SH EXIT STATUS", ".SH EXAMPLES");
  const std::string usage = Between(UsageText(), "Exit status:", "\n\n");
  // Kept by hand: a new exit code is checked only once it stands in this list.
  for (const char* code : {"0", "1", "2", "3", "5", "64", "69", "75", "77", "78", "79", "80", "81", "100", "101", "106"}) {
    EXPECT_TRUE(HasNumber(usage, code)) << code;
    EXPECT_TRUE(HasNumber(readme, code)) << code;
    EXPECT_TRUE(HasNumber(page, code)) << code;
  }
}

// The tools' own pages exist and name what the tools take.
TEST(ManPageTest, TheToolsHavePagesOfTheirOwn) {
  const std::pair<const char*, std::vector<const char*>> pages[] = {
      {"tools/brackwen-sample.1", {"--players", "--seed"}},
      {"tools/brackwen-players.1", {"--csv"}},
  };
  for (const auto& [name, options] : pages) {
    const std::string page = ManPage(name);
    ASSERT_FALSE(page.empty()) << name << " is missing";
    EXPECT_NE(page.find(".TH BRACKWEN-"), std::string::npos) << name;
    for (const char* option : options) {
      EXPECT_NE(page.find(option), std::string::npos) << name << ": " << option;
    }
  }
}

// The README shows the example brackwen.cfg that the package carries.
TEST(ManPageTest, TheReadmeShowsTheExampleSettingsFile) {
  std::string example = SourceFile("examples/brackwen.cfg");
  ASSERT_FALSE(example.empty());
  std::string indented;
  // Rebuilds the example as an indented README block: four blanks before each line, and LF for CR
  // LF. An empty line becomes four blanks, which the README must hold too.
  for (std::size_t start = 0; start < example.size();) {
    const std::size_t end = example.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "examples/brackwen.cfg ends its lines with CR LF";
    indented += "    " + example.substr(start, end - start) + "\n";
    start = end + 2;
  }
  EXPECT_NE(SourceFile("README.md").find(indented), std::string::npos) << indented;
}

TEST(ManPageTest, NamesTheVersionThatTheProgramGives) {
  // Drops the final character, as a line end before the closing quote would keep the .TH line from
  // matching.
  const std::string version = VersionText().substr(0, VersionText().size() - 1);
  EXPECT_NE(ManPage().find(".TH BRACKWEN 1 \"2026\" \"" + version + "\""), std::string::npos);
}

}  // namespace
}  // namespace brackwen
