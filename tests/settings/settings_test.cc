/*
 * Puts settings texts into an in-memory brackwen.cfg, reads them with LoadSettings or
 * LoadSettingsWithReport and compares the result with an expected Settings. GoodLines and
 * GoodSettings hold the same fourteen values as text and as fields, so a test alters a line and
 * the fields it affects, and the comparison shows whether anything else moved. The fixture's
 * helpers overwrite the file on each call, which lets one test load many texts in turn.
 * LoadSettings reports trouble by throwing, LoadSettingsWithReport by filling in `error`.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/memory_platform.h"

namespace brackwen {

// GoogleTest finds this printer by the namespace of Settings, so it has to stay in brackwen and
// outside the unnamed namespace below. The int{} around the 8-bit fields makes them print as
// numbers; a stream would write them as characters.
void PrintTo(const Settings& s, std::ostream* out) {
  *out << "{" << int{s.visitOdds} << ", \"" << s.gameDir << "\", "
       << int{s.innRaidOdds} << ", " << s.hitLimit << ", " << s.cashLimit
       << ", " << s.experienceLimit << ", " << s.defenseLimit << ", "
       << s.strengthLimit << ", " << int{s.minorLevelGap} << ", "
       << s.assaultFineRate << ", " << int{s.shopRaidOdds} << ", "
       << s.compensationRate << ", " << int{s.arrestOdds} << ", "
       << int{s.jailTermMax} << "}";
}

namespace {

// Fourteen lines whose values all differ, so a shifted line shows.
std::vector<std::string> GoodLines() {
  return {"5",  "games/dark town/", "3",  "1000", "50000", "200000", "300",
          "400", "10", "25", "4", "7", "6", "9"};
}

// Has to agree with GoodLines value by value, since most tests start from both.
Settings GoodSettings() {
  Settings s;
  s.visitOdds = 5;
  s.gameDir = "games/dark town/";
  s.innRaidOdds = 3;
  s.hitLimit = 1000;
  s.cashLimit = 50000;
  s.experienceLimit = 200000;
  s.defenseLimit = 300;
  s.strengthLimit = 400;
  s.minorLevelGap = 10;
  s.assaultFineRate = 25;
  s.shopRaidOdds = 4;
  s.compensationRate = 7;
  s.arrestOdds = 6;
  s.jailTermMax = 9;
  return s;
}

// The line end follows the last line too, so a test that wants an unterminated file has to cut it
// off afterwards.
std::string Join(const std::vector<std::string>& lines,
                 const std::string& lineEnd = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + lineEnd;
  return text;
}

class SettingsTest : public testing::Test {
 protected:
  Settings Load(const std::string& contents) {
    files_.WriteFile("brackwen.cfg", contents);
    return LoadSettings(files_);
  }

  // ADD_FAILURE marks the test as failed but does not leave the function, so a blank error with
  // code 0 is returned for the caller's checks. An exception of another type is not caught here.
  RuntimeError LoadFails(const std::string& contents) {
    files_.WriteFile("brackwen.cfg", contents);
    try {
      LoadSettings(files_);
    } catch (const RuntimeError& error) {
      return error;
    }
    ADD_FAILURE() << "no error";
    return RuntimeError(0, Site{}, "");
  }

  SettingsReport Report(const std::string& contents) {
    files_.WriteFile("brackwen.cfg", contents);
    return LoadSettingsWithReport(files_);
  }

  MemoryFileSystem files_;
};

TEST_F(SettingsTest, ReadsEveryLineInPlaceWhateverTheLineEnds) {
  for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
    // "\n" and "\r" have the same length, so the trace also gives the last byte: 10 for the one
    // and 13 for the other.
    SCOPED_TRACE("line end " + std::to_string(lineEnd.size()) + " bytes, " +
                 std::to_string(lineEnd.back()));
    EXPECT_EQ(Load(Join(GoodLines(), lineEnd)), GoodSettings());
  }
}

TEST_F(SettingsTest, IgnoresWhatFollowsANumberBehindABlankOrTab) {
  std::vector<std::string> lines = GoodLines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Index 1 is left out because gameDir takes its whole line, so a comment there would become
    // part of the directory. Odd places get a tab and even ones blanks, which covers both
    // separators.
    if (i != 1) lines[i] += (i % 2 ? "\tcomment 99" : "   odds; see below $FF");
  }
  EXPECT_EQ(Load(Join(lines)), GoodSettings());
}

TEST_F(SettingsTest, PassesOverEmptyAndBlankLinesBeforeANumber) {
  std::vector<std::string> lines = GoodLines();
  // Inserting from the back keeps the earlier places valid: two lines go in front of cashLimit,
  // then one in front of innRaidOdds. None goes in front of gameDir, where an empty line counts as
  // the value.
  lines.insert(lines.begin() + 4, "   ");
  lines.insert(lines.begin() + 4, "");
  lines.insert(lines.begin() + 2, "\t");
  EXPECT_EQ(Load(Join(lines)), GoodSettings());
}

TEST_F(SettingsTest, KeepsTheLowBitsOfEachValueInItsWidth) {
  struct WidthCase {
    std::size_t line;  // 0-based
    const char* text;
    std::function<void(Settings&)> expect;
  };
  // A value is read as 32 bits and then cut to the field's width. 300 is 256 + 44, so 8 bits keep
  // 44; 40000 in a signed 16-bit field becomes 40000 - 65536 = -25536. Hexadecimal may use all 32
  // bits: $B2D05E00 is 3000000000 unsigned and is kept as -1294967296, whereas the same number in
  // decimal is refused in the error 106 test.
  const WidthCase cases[] = {
      {0, "-1", [](Settings& s) { s.visitOdds = 255; }},
      {0, "256", [](Settings& s) { s.visitOdds = 0; }},
      {0, "300", [](Settings& s) { s.visitOdds = 44; }},
      {0, "$FF", [](Settings& s) { s.visitOdds = 255; }},
      {13, "-2147483648", [](Settings& s) { s.jailTermMax = 0; }},
      {3, "40000", [](Settings& s) { s.hitLimit = -25536; }},
      {3, "65536", [](Settings& s) { s.hitLimit = 0; }},
      {6, "-$10", [](Settings& s) { s.defenseLimit = -16; }},
      {7, "$7FFF8000", [](Settings& s) { s.strengthLimit = -32768; }},
      {4, "$B2D05E00", [](Settings& s) { s.cashLimit = -1294967296; }},
      {4, "-5", [](Settings& s) { s.cashLimit = -5; }},
      {11, "+2147483647", [](Settings& s) { s.compensationRate = 2147483647; }},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " on line " + std::to_string(c.line + 1));
    std::vector<std::string> lines = GoodLines();
    lines[c.line] = c.text;
    Settings expected = GoodSettings();
    c.expect(expected);
    EXPECT_EQ(Load(Join(lines)), expected);
  }
}

TEST_F(SettingsTest, TakesGameDirVerbatimAndCutsItAt255) {
  std::vector<std::string> lines = GoodLines();
  lines[1] = " game dir/ ";
  Settings expected = GoodSettings();
  expected.gameDir = " game dir/ ";
  EXPECT_EQ(Load(Join(lines)), expected);

  // The line is 303 characters long and the first 255 are kept. The rest is dropped, not left for
  // the next setting: innRaidOdds must still be 3 and not the 77 at the end of this line.
  lines[1] = std::string(300, 'd') + " 77";
  expected.gameDir = std::string(255, 'd');
  EXPECT_EQ(Load(Join(lines)), expected);

  // Only number lines pass over an empty line. Here it is the value itself, and the numbers after
  // it stay in place.
  lines[1] = "";
  expected.gameDir = "";
  EXPECT_EQ(Load(Join(lines)), expected);
}

TEST_F(SettingsTest, AFileEndingEarlyReadsZeroForTheRest) {
  std::vector<std::string> thirteen = GoodLines();
  thirteen.pop_back();
  Settings expected = GoodSettings();
  expected.jailTermMax = 0;
  EXPECT_EQ(Load(Join(thirteen)), expected);
  // Without the last line end as well.
  std::string unterminated = Join(GoodLines());
  // Takes off the final "\r\n", two bytes, so the last number is ended by the end of the file.
  unterminated.resize(unterminated.size() - 2);
  EXPECT_EQ(Load(unterminated), GoodSettings());

  Settings onlyOne;
  onlyOne.visitOdds = 5;
  EXPECT_EQ(Load("5"), onlyOne);
  // An empty file that exists is no error: it gives all zeros and an empty directory, unlike the
  // missing file below.
  EXPECT_EQ(Load(""), Settings{});
}

TEST_F(SettingsTest, Byte26EndsTheFile) {
  std::vector<std::string> lines = GoodLines();
  lines[6] = "\x1a" + lines[6];
  Settings expected = GoodSettings();
  expected.defenseLimit = 0;
  expected.strengthLimit = 0;
  expected.minorLevelGap = 0;
  expected.assaultFineRate = 0;
  expected.shopRaidOdds = 0;
  expected.compensationRate = 0;
  expected.arrestOdds = 0;
  expected.jailTermMax = 0;
  EXPECT_EQ(Load(Join(lines)), expected);

  lines = GoodLines();
  // Inside the directory the byte ends both the text and the file: "dir/" is kept, and the good
  // lines that follow are not read.
  lines[1] = "dir/\x1a" "tail";
  Settings cut;
  cut.visitOdds = 5;
  cut.gameDir = "dir/";
  EXPECT_EQ(Load(Join(lines)), cut);
}

TEST_F(SettingsTest, AnEmptyLine9ShiftsEveryLaterNumberOneLineLate) {
  std::vector<std::string> lines = GoodLines();
  lines[8] = "";
  Settings expected = GoodSettings();
  // The search for a number passes over the empty line and takes the next one, so each later
  // setting gets its neighbour's value without an error.
  expected.minorLevelGap = 25;      // from line 10
  expected.assaultFineRate = 4;     // line 11
  expected.shopRaidOdds = 7;        // line 12
  expected.compensationRate = 6;    // line 13
  expected.arrestOdds = 9;          // line 14
  expected.jailTermMax = 0;         // the file has ended
  EXPECT_EQ(Load(Join(lines)), expected);
}

TEST_F(SettingsTest, MissingFileIsError2) {
  try {
    // GoogleTest builds a new fixture for each test, so files_ is still empty here.
    LoadSettings(files_);
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.site().segment, segment::kApp);
  }
  const SettingsReport report = LoadSettingsWithReport(files_);
  ASSERT_TRUE(report.error.has_value());
  EXPECT_EQ(report.error->code(), 2);
  EXPECT_TRUE(report.lines.empty());
}

TEST_F(SettingsTest, ALineWithoutANumberIsError106NamingLineAndSetting) {
  struct BadCase {
    const char* name;
    std::vector<std::string> lines;
    int failedLine;
    const char* setting;
    const char* text;
    SettingStatus status;
  };
  std::vector<std::string> emptyFirst = GoodLines();
  emptyFirst[0] = "";
  std::vector<std::string> semicolon = GoodLines();
  semicolon[0] = "5;visit";
  std::vector<std::string> tooBig = GoodLines();
  tooBig[4] = "3000000000";
  std::vector<std::string> insertedBeforeDir = GoodLines();
  insertedBeforeDir.insert(insertedBeforeDir.begin() + 1, "");
  std::vector<std::string> decimalPoint = GoodLines();
  decimalPoint[13] = "1.5";
  const BadCase cases[] = {
      {"empty line 1 reads the directory", emptyFirst, 2, "visitOdds",
       "games/dark", SettingStatus::kNotANumber},
      {"semicolon", semicolon, 1, "visitOdds", "5;visit",
       SettingStatus::kNotANumber},
      {"beyond 32 bits", tooBig, 5, "cashLimit", "3000000000",
       SettingStatus::kOutOfRange},
      {"empty line in front of gameDir", insertedBeforeDir, 3, "innRaidOdds",
       "games/dark", SettingStatus::kNotANumber},
      {"decimal point", decimalPoint, 14, "jailTermMax", "1.5",
       SettingStatus::kNotANumber},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RuntimeError error = LoadFails(Join(c.lines));
    EXPECT_EQ(error.code(), 106);
    EXPECT_EQ(error.site().segment, segment::kApp);
    const std::string where = "line " + std::to_string(c.failedLine) + " (" +
                              c.setting + ")";
    EXPECT_NE(error.detail().find(where), std::string::npos) << error.detail();
    EXPECT_NE(error.detail().find(c.text), std::string::npos) << error.detail();

    const SettingsReport report = Report(Join(c.lines));
    ASSERT_TRUE(report.error.has_value());
    EXPECT_EQ(report.error->code(), 106);
    ASSERT_FALSE(report.lines.empty());
    // Reading stops at the first failure, so the failed setting is the last line in the report.
    const SettingLine& failed = report.lines.back();
    EXPECT_EQ(failed.line, c.failedLine);
    EXPECT_STREQ(failed.name, c.setting);
    EXPECT_EQ(failed.text, c.text);
    EXPECT_EQ(failed.status, c.status);
  }
}

TEST_F(SettingsTest, ReportShowsWhereEachValueCameFromAndWhatIsKept) {
  std::vector<std::string> lines = GoodLines();
  lines[3] = "40000 hit points";
  lines.insert(lines.begin() + 3, "");  // hitLimit now on file line 5
  lines.resize(8);                      // ends after defenseLimit's line
  const SettingsReport report = Report(Join(lines));
  ASSERT_FALSE(report.error.has_value()) << report.error->detail();
  // The report has an entry for each of the fourteen settings, although the file supplies only
  // seven.
  ASSERT_EQ(report.lines.size(), 14u);

  const SettingLine& visit = report.lines[0];
  EXPECT_EQ(visit.line, 1);
  EXPECT_STREQ(visit.name, "visitOdds");
  EXPECT_EQ(visit.bits, 8);
  EXPECT_FALSE(visit.isSigned);
  EXPECT_EQ(visit.storedValue, 5);

  const SettingLine& dir = report.lines[1];
  EXPECT_EQ(dir.line, 2);
  EXPECT_STREQ(dir.name, "gameDir");
  EXPECT_EQ(dir.text, "games/dark town/");
  EXPECT_EQ(dir.status, SettingStatus::kRead);

  const SettingLine& hit = report.lines[3];
  EXPECT_EQ(hit.line, 5);
  EXPECT_STREQ(hit.name, "hitLimit");
  // Only the number itself is reported, without the words behind it. readValue keeps the 40000 as
  // read, and storedValue shows what fits in 16 signed bits.
  EXPECT_EQ(hit.text, "40000");
  EXPECT_EQ(hit.readValue, 40000);
  EXPECT_EQ(hit.storedValue, -25536);
  EXPECT_EQ(hit.bits, 16);
  EXPECT_TRUE(hit.isSigned);
  EXPECT_EQ(hit.status, SettingStatus::kRead);

  EXPECT_STREQ(report.lines[6].name, "defenseLimit");
  EXPECT_EQ(report.lines[6].line, 8);
  EXPECT_EQ(report.lines[6].status, SettingStatus::kRead);
  for (std::size_t i = 7; i < 14; ++i) {
    SCOPED_TRACE(report.lines[i].name);
    EXPECT_EQ(report.lines[i].status, SettingStatus::kFileEnded);
    EXPECT_EQ(report.lines[i].storedValue, 0);
  }
  EXPECT_STREQ(report.lines[13].name, "jailTermMax");
  EXPECT_EQ(report.settings.hitLimit, -25536);
  EXPECT_EQ(report.settings.jailTermMax, 0);
}

}  // namespace
}  // namespace brackwen
