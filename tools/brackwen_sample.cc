// Writes a sample world to try the program on: a player file, the two news
// files and the marriage file under DIR/game, and a brackwen.cfg in DIR
// that points at them.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/door/command_line.h"
#include "tools/sample_world.h"
#include "platform/posix_platform.h"

namespace {

constexpr const char* kUsage =
    "Usage: brackwen-sample DIR [--players N] [--seed S]\n"
    "Writes a sample world into DIR: brackwen.cfg, and the game's files under\n"
    "DIR/game. N is 1 to 150 (default 12); S is 0 to 4294967295 (default 1),\n"
    "and the same S always gives the same world. DIR must not hold a world yet.\n";

struct Options {
  std::string dir;
  brackwen::SampleWorldOptions world;
};

// "--name value" or "--name=value".
bool TakeValue(const std::string& arg, const std::string& name, int* i, int argc,
               char** argv, std::string* value) {
  if (arg == name && *i + 1 < argc) {
    *value = argv[++*i];
    return true;
  }
  if (arg.rfind(name + "=", 0) == 0) {
    *value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    if (TakeValue(arg, "--players", &i, argc, argv, &value)) {
      const auto players = brackwen::ParseDecimalUpTo(value, brackwen::kMaxSamplePlayers);
      if (!players || *players == 0) return false;
      options->world.players = *players;
    } else if (TakeValue(arg, "--seed", &i, argc, argv, &value)) {
      const auto seed = brackwen::ParseDecimalUpTo(value, 0xFFFFFFFFu);
      if (!seed) return false;
      options->world.seed = static_cast<std::uint32_t>(*seed);
    } else if (options->dir.empty() && !arg.empty() && arg[0] != '-') {
      options->dir = arg;
    } else {
      return false;
    }
  }
  return !options->dir.empty();
}

bool WriteWhole(brackwen::FileSystem& files, const std::string& path,
                const std::string& contents) {
  std::unique_ptr<brackwen::File> file;
  brackwen::IoStatus status = files.CreateNew(path, 0644, &file);
  if (status.ok()) status = file->Write(contents);
  if (status.ok()) status = file->Close();
  if (!status.ok()) std::cerr << "brackwen-sample: " << status.detail << "\n";
  return status.ok();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (!ParseOptions(argc, argv, &options)) {
    std::cerr << kUsage;
    return 2;
  }
  const auto files = brackwen::MakeSampleWorld(options.world);
  brackwen::PosixFileSystem disk;
  const std::string dir = options.dir + "/";
  // Never write over a world that is there already: it may be a real one.
  for (const auto& [path, contents] : files) {
    if (disk.Stat(dir + path) != brackwen::EntryKind::kMissing) {
      std::cerr << "brackwen-sample: " << dir + path
                << " exists already; choose a new directory\n";
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::create_directories(dir + "game", error);
  if (error) {
    std::cerr << "brackwen-sample: cannot make " << dir << "game: " << error.message() << "\n";
    return 1;
  }
  for (const auto& [path, contents] : files) {
    if (!WriteWhole(disk, dir + path, contents)) return 1;
  }
  std::cout << "Sample world of " << options.world.players << " players in " << options.dir
            << " (seed " << options.world.seed << ")\n"
            << "Try it: cd " << options.dir << " && brackwen --check && brackwen --dry-run MAINT\n";
  return 0;
}
