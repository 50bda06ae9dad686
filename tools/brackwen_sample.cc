// Writes a sample world to try the program on: a player file, the two news
// files and the marriage file under DIR/game, and a brackwen.cfg in DIR
// that points at them.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/door/command_line.h"
#include "tools/program_hint.h"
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

constexpr int kUsageError = 64;

// "--name value" or "--name=value"; false when `arg` is not that option.
// A "--name" with nothing after it takes an empty value.
bool TakeValue(const std::string& arg, const std::string& name, int* i, int argc,
               char** argv, std::string* value) {
  if (arg == name) {
    *value = *i + 1 < argc ? argv[++*i] : "";
    return true;
  }
  if (arg.rfind(name + "=", 0) == 0) {
    *value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

// What is wrong with the command line; "" when nothing is.
std::string ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    if (TakeValue(arg, "--players", &i, argc, argv, &value)) {
      const auto players = brackwen::ParseDecimalUpTo(value, brackwen::kMaxSamplePlayers);
      if (!players || *players == 0) {
        return "'--players' takes a number from 1 to " +
               std::to_string(brackwen::kMaxSamplePlayers) + ", not '" + value + "'";
      }
      options->world.players = *players;
    } else if (TakeValue(arg, "--seed", &i, argc, argv, &value)) {
      const auto seed = brackwen::ParseDecimalUpTo(value, 0xFFFFFFFFu);
      if (!seed) return "'--seed' takes a number from 0 to 4294967295, not '" + value + "'";
      options->world.seed = static_cast<std::uint32_t>(*seed);
    } else if (!arg.empty() && arg[0] == '-') {
      return "unknown option '" + arg + "'";
    } else if (arg.empty()) {
      return "the directory is an empty word";
    } else if (!options->dir.empty()) {
      return "one directory only, not '" + options->dir + "' and '" + arg + "'";
    } else {
      options->dir = arg;
    }
  }
  return options->dir.empty() ? "no directory given: name the one to write the world into"
                              : "";
}

// The brackwen program as the operator can type it after this tool's own
// directory: the build tree's, or the installed one.
std::string ProgramName() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "brackwen";
  const char* path = std::getenv("PATH");
  return brackwen::ProgramToName(self.parent_path().string(), path ? path : "",
                                 [](const std::string& candidate) {
                                   std::error_code ignored;
                                   return std::filesystem::is_regular_file(candidate, ignored);
                                 });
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
  const std::string wrong = ParseOptions(argc, argv, &options);
  if (!wrong.empty()) {
    std::cerr << "brackwen-sample: " << wrong
              << "\nTry 'brackwen-sample --help' for more information.\n";
    return kUsageError;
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
  const std::string program = ProgramName();
  std::cout << "Sample world of " << options.world.players << " players in " << options.dir
            << " (seed " << options.world.seed << ")\n"
            << "Try it: cd " << options.dir << " && " << program << " --check && " << program
            << " --dry-run MAINT\n";
  return 0;
}
