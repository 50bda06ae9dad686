/*
 * Chooses the name to print by probing the tool's own directory and then its parent through the
 * caller's isProgram test, comparing paths purely as text without resolving links or dots.
 */
#include "tools/program_hint.h"

namespace brackwen {
namespace {

constexpr const char* kProgram = "brackwen";

// A lone "/" is kept, so the root never turns into an empty string.
std::string WithoutTrailingSlashes(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return std::string(dir);
}

bool IsOnPath(const std::string& dir, std::string_view pathVariable) {
  while (true) {
    const std::size_t colon = pathVariable.find(':');
    if (WithoutTrailingSlashes(pathVariable.substr(0, colon)) == dir) return true;
    if (colon == std::string_view::npos) return false;
    pathVariable.remove_prefix(colon + 1);
  }
}

// "/opt/tools" gives "/opt", "/tools" gives "/", and a bare "tools" gives ".".
std::string ParentOf(const std::string& dir) {
  const std::size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : dir.substr(0, slash);
}

std::string Join(const std::string& dir, const char* name) {
  return dir == "/" ? dir + name : dir + "/" + name;
}

}  // namespace

std::string ProgramToName(std::string_view toolDir, std::string_view pathVariable,
                          const std::function<bool(const std::string&)>& isProgram) {
  const std::string dir = WithoutTrailingSlashes(toolDir);
  if (isProgram(Join(dir, kProgram))) {
    return IsOnPath(dir, pathVariable) ? kProgram : Join(dir, kProgram);
  }
  // PATH is not consulted for the parent: a program found there is named by its joined path.
  const std::string buildTree = Join(ParentOf(dir), kProgram);
  if (isProgram(buildTree)) return buildTree;
  return kProgram;
}

}  // namespace brackwen
