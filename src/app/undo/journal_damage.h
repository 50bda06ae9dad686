#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal_file.h"

// What a damaged journal means for an undo: the damage that stands in or
// behind the block of the night it takes back, and the records that the
// damage leaves without a sure night.
namespace brackwen {

struct UndoDamage {
  // One line for each damaged place, for the undo's list of what it left.
  std::vector<std::string> said;
  // The records behind the damage, each as its line and words.
  std::vector<std::string> withheld;
  // Behind the damage stand writes that are no part of the night's block
  // as it was closed: they are a later night's, whose first line was lost,
  // and that night would have to be taken back first.
  bool laterNightHidden = false;
  bool any() const { return !said.empty(); }
};

// `which`: the night the undo would take back, none when it found none.
UndoDamage DamageFor(const JournalContents& journal, std::optional<std::size_t> which);

}  // namespace brackwen
