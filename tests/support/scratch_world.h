#pragma once

// A scratch directory under /tmp in which the built program runs as the
// operator runs it: brackwen.cfg and the program's own files at the top,
// the game's files wherever the test puts them.
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_lock.h"

namespace brackwen::test_support {

// What a process left: its exit code (or the signal that ended it).
struct ProcessEnd {
  int exitCode = -1;
  int signal = 0;
  std::string out;
  std::string err;
  std::string log;  // the night's dated line for the log, taken out of err
  std::string identity;  // a root start's "Started as root" line, taken out of err
};

class ScratchWorld {
 public:
  using Tree = std::map<std::string, std::string>;
  static constexpr const char* kDirectory = "<directory>";

  explicit ScratchWorld(const char* prefix = "brackwen-scratch") {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    root_ = ::mkdtemp(pattern.data());
  }
  ~ScratchWorld() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchWorld(const ScratchWorld&) = delete;
  ScratchWorld& operator=(const ScratchWorld&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path Path(const std::string& name) const { return root_ / name; }

  void Put(const std::string& name, const std::string& contents) const {
    std::filesystem::create_directories(Path(name).parent_path());
    std::ofstream(Path(name), std::ios::binary) << contents;
  }
  void MakeDirectory(const std::string& name) const {
    std::filesystem::create_directories(Path(name));
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
  }
  void Remove(const std::string& name) const { std::filesystem::remove(Path(name)); }
  // Bytes written where they stand, as the game writes: the file stays the
  // same file.
  void WriteInPlace(const std::string& name, std::size_t at, const std::string& bytes) const {
    std::fstream file(Path(name), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Every entry under the root with its contents; directories as kDirectory.
  // The game directory's lock file is left out.
  Tree Files() const {
    Tree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      const std::string name = std::filesystem::relative(entry.path(), root_).string();
      if (IsGameLockFile(name)) continue;
      tree[name] = entry.is_directory() ? kDirectory : Get(name);
    }
    return tree;
  }

  // Runs `program` with `args` (one shell word each, quoted here) in the
  // root, with no standard input, in the C locale: the console is never
  // UTF-8, so what the program shows does not hang on the machine's locale.
  ProcessEnd Run(const std::string& program, const std::vector<std::string>& args) const {
    std::string command =
        "cd " + Quote(root_.string()) + " && export LC_ALL=C && exec " + Quote(program);
    for (const std::string& arg : args) command += " " + Quote(arg);
    const std::string out = OutsidePath("out"), err = OutsidePath("err");
    command += " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null";
    const int status = std::system(command.c_str());
    ProcessEnd end;
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    end.out = ReadOutside(out);
    end.err = ReadOutside(err);
    end.log = TakeLogLines(&end.err);
    end.identity = TakeIdentityLine(&end.err);
    return end;
  }

  // Moves the line that says whom a root start runs as out of `err`: the
  // tests run as root or not, and what they expect must not hang on it.
  static std::string TakeIdentityLine(std::string* err) {
    static const std::regex identityLine("Started as root: [^\n]*\n");
    std::smatch found;
    if (!std::regex_search(*err, found, identityLine)) return "";
    const std::string line = found.str();
    err->erase(static_cast<std::size_t>(found.position()), line.size());
    return line;
  }

  // Moves the dated lines a night leaves for the log out of `err`: they
  // carry the time, which no expectation can spell.
  static std::string TakeLogLines(std::string* err) {
    static const std::regex logLine(
        "brackwen: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4} night "
        "ended [^\n]*\n");
    std::string log;
    for (std::smatch found; std::regex_search(*err, found, logLine);) {
      log += found.str();
      err->erase(static_cast<std::size_t>(found.position()), found.str().size());
    }
    return log;
  }

  // A file beside the root, for what the run leaves that Files() must not
  // see: the console's text, a helper's log.
  std::string OutsidePath(const char* what) const { return root_.string() + "." + what; }
  // Reads a file beside the root, and removes it.
  static std::string ReadOutside(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    std::filesystem::remove(path);
    return contents.str();
  }

 private:
  static std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  std::filesystem::path root_;
};

}  // namespace brackwen::test_support
