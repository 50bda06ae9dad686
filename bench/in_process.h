#pragma once

// What the bench measures in its own process, beside the program's nights:
// the assault search alone, and the least file work the night's mail needs.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "bench/worlds.h"

namespace brackwen::bench {

// The assault search by itself: the players' names and levels against the
// news, as the night's check does it, without the mail. Wall seconds.
double SearchSeconds(const std::vector<Player>& players, const std::filesystem::path& news);

// The least file work a night's mail needs, done by hand: `entries` mail
// files created and written (the compensation letter), then `notices` of
// them opened, their tail read, a notice appended and closed. The files in
// `dir` are taken away first, untimed, as before each night. The thread's
// CPU seconds.
double MailFloorCpuSeconds(const std::filesystem::path& dir, std::size_t entries,
                           std::size_t notices);

}  // namespace brackwen::bench
