/*
 * Turns player records into text in two forms, an aligned table and CSV, both built from the same
 * row of cells. RowOf makes the cells; the table measures every row before it writes one, while
 * the CSV writes each row as it comes. The order of the cells ties RowOf, kHeadings, kNameColumn
 * and the CSV heading line together, so a column added or moved in one must change in all.
 */
#include "tools/player_table.h"

#include <algorithm>

#include "app/common/report_text.h"

namespace brackwen {
namespace {

const std::vector<std::string> kHeadings = {
    "No.",     "Name",     "Level",      "Hit points", "Gold",   "Defense",
    "Strength", "Experience", "Status",  "Lodging",    "On-line"};
// The one column of free text, so it alone is set to the left in the table and quoted in the CSV.
constexpr std::size_t kNameColumn = 1;

// The two forms differ only in the last cell: CSV keeps the flag's number, while the table shows
// any value but 0 as yes.
std::vector<Cell> RowOf(std::size_t index, const PlayerRecord& record, bool utf8,
                        bool forCsv) {
  auto number = [](auto value) { return Plain(std::to_string(value)); };
  return {number(index),
          GameText(record.name(), utf8),
          number(record.level()),
          number(record.hitPoints()),
          number(record.gold()),
          number(record.defense()),
          number(record.strength()),
          number(record.experience()),
          number(static_cast<int>(record.statusByte())),
          number(static_cast<int>(record.lodging())),
          forCsv ? number(static_cast<int>(record.onlineFlag()))
                 : Plain(record.onlineFlag() != 0 ? "yes" : "no")};
}

// A quote inside the text is doubled, so a"b becomes "a""b" and commas in a name don't split the
// field.
std::string CsvQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string PlayerTable(const std::vector<PlayerRecord>& records, bool utf8) {
  std::vector<std::vector<Cell>> rows;
  for (std::size_t i = 0; i < records.size(); ++i) {
    rows.push_back(RowOf(i + 1, records[i], utf8, false));
  }
  std::vector<std::size_t> widths;
  for (const std::string& heading : kHeadings) widths.push_back(heading.size());
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Measured in display columns, because a UTF-8 name can have more bytes than columns.
      widths[c] = std::max(widths[c], row[c].columns);
    }
  }
  auto line = [&](const std::vector<Cell>& cells) {
    std::string text;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) text += "  ";
      // Names read from the left, numbers from the right.
      text += c == kNameColumn ? PadRight(cells[c], widths[c]) : PadLeft(cells[c], widths[c]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text + "\n";
  };
  std::vector<Cell> headings;
  for (const std::string& heading : kHeadings) headings.push_back(Plain(heading));
  std::string table = line(headings);
  for (const auto& row : rows) table += line(row);
  return table;
}

// With no records the result is the heading line alone.
std::string PlayerCsv(const std::vector<PlayerRecord>& records, bool utf8) {
  std::string csv = "index,name,level,hit_points,gold,defense,strength,experience,"
                    "status,lodging,online\n";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto row = RowOf(i + 1, records[i], utf8, true);
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) csv += ',';
      csv += c == kNameColumn ? CsvQuoted(row[c].text) : row[c].text;
    }
    csv += '\n';
  }
  return csv;
}

}  // namespace brackwen
