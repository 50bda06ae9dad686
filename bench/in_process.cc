/*
 * Measures two parts of a night's cost inside the bench itself, with no child process: the search
 * of the news for players, in wall time, and the mail's file work as bare system calls, in CPU
 * time of this thread. Either function ends the bench with status 2 if a file cannot be opened.
 */
#include "bench/in_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "messages/news_blocks.h"
#include "platform/posix_platform.h"
#include "police/minor_search.h"

namespace fs = std::filesystem;

namespace brackwen::bench {
namespace {

// Exact to the nanosecond, where getrusage may count in clock ticks.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

double SearchSeconds(const std::vector<Player>& players, const fs::path& news) {
  std::vector<NamedLevel> records;
  for (const Player& p : players) records.push_back({p.name, p.level});
  // One record beyond the players, so 149 players make a search over 150.
  records.push_back({"Rehab", 12});
  // Opening the file and building the search are timed too; making the records is not.
  const auto start = std::chrono::steady_clock::now();
  PosixFileSystem files;
  std::unique_ptr<File> file;
  if (!files.Open(news.string(), OpenMode::kRead, &file).ok()) {
    std::cerr << "cannot open " << news << "\n";
    std::exit(2);
  }
  MinorSearch search(records, kMinorLevelGap, records);
  NewsBlocks blocks(*file, Site{});
  std::string_view block;
  while (blocks.Next(&block) && search.TestBlock(block)) {
  }
  if (!search.AllFound()) blocks.Drain();
  file->Close();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double MailFloorCpuSeconds(const fs::path& dir, std::size_t entries, std::size_t notices) {
  fs::create_directories(dir);
  // Files of an earlier call go before the clock starts, so every timed open with O_CREAT makes a
  // new file.
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
  const std::string letter(205, 'L');
  const std::string notice(103, 'N');
  char tail[128];
  auto name = [&](std::size_t i) {
    return (dir / ("mail" + std::to_string(i) + ".dat")).string();
  };
  const double start = ThreadCpuSeconds();
  for (std::size_t i = 0; i < entries; ++i) {
    const int fd = open(name(i).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, letter.data(), letter.size()) < 0) std::exit(2);
    close(fd);
  }
  for (std::size_t i = 0; i < notices; ++i) {
    // Notices go round the files: with 15 entries, notice 17 lands in mail2.dat. The read covers
    // the letter's last 128 bytes (77 + 128 = 205) and the write starts right behind it, so a
    // further notice to the same file overwrites the last and the size stays 308.
    const int fd = open(name(i % entries).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || pread(fd, tail, sizeof tail, 77) < 0 ||
        pwrite(fd, notice.data(), notice.size(), 205) < 0) {
      std::exit(2);
    }
    close(fd);
  }
  return ThreadCpuSeconds() - start;
}

}  // namespace brackwen::bench
