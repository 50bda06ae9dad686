/*
 * Compares the player table and the CSV, byte for byte, with the text expected for two records
 * that hold extreme values, an awkward name and unset fields. The flag passed with the records
 * decides whether a code page byte comes out as UTF-8 or as a question mark.
 */
#include "tools/player_table.h"

#include <gtest/gtest.h>

#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::RecordBuilder;

// The lowest gold is spelled as a difference because 2147483648 does not fit an int.
const std::vector<PlayerRecord> kRecords = {
    RecordBuilder("Bob").Level(12).HitPoints(250).Gold(-2147483647 - 1).Defense(30)
        .Strength(40).Experience(900).Status(5).Lodging(5).Online(2).Build(),
    RecordBuilder("Zo\x89, \"the\" Tall").Level(1).HitPoints(-3).Gold(7).Build()};

TEST(PlayerTableTest, LinesUpEveryColumnNamesFromTheLeftNumbersFromTheRight) {
  EXPECT_EQ(PlayerTable(kRecords, false),
            "No.  Name             Level  Hit points         Gold  Defense  Strength  "
            "Experience  Status  Lodging  On-line\n"
            "  1  Bob                 12         250  -2147483648       30        40  "
            "       900       5        5      yes\n"
            "  2  Zo?, \"the\" Tall      1          -3            7        0         0  "
            "         0       0        0       no\n");
}

// Byte 89 becomes two bytes of UTF-8 but is padded as one column, so the level stays aligned.
TEST(PlayerTableTest, ACodePageNameTakesOneColumnPerByte) {
  const std::string table = PlayerTable(kRecords, true);
  EXPECT_NE(table.find("\n  2  Zo\xC3\xAB, \"the\" Tall      1  "), std::string::npos) << table;
}

TEST(PlayerTableTest, CsvQuotesNamesAndGivesTheRawBytes) {
  EXPECT_EQ(PlayerCsv(kRecords, true),
            "index,name,level,hit_points,gold,defense,strength,experience,status,lodging,online\n"
            "1,\"Bob\",12,250,-2147483648,30,40,900,5,5,2\n"
            "2,\"Zo\xC3\xAB, \"\"the\"\" Tall\",1,-3,7,0,0,0,0,0,0\n");
  // A line break in a name must become a question mark, or one record would take two lines. The
  // search for the first newline skips the header.
  const std::string csv = PlayerCsv({RecordBuilder(std::string("a\nb", 3)).Build()}, false);
  EXPECT_EQ(csv.substr(csv.find('\n') + 1), "1,\"a?b\",0,0,0,0,0,0,0,0,0\n");
}

}  // namespace
}  // namespace brackwen
