#include "tools/program_hint.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace brackwen {
namespace {

TEST(ProgramHintTest, NamesTheProgramAsItCanBeTypedFromWhereTheToolIs) {
  struct Case {
    const char* toolDir;
    const char* path;
    std::set<std::string> programs;
    const char* named;
  };
  const Case cases[] = {
      // Installed beside the tool, in a directory on PATH.
      {"/usr/bin", "/usr/local/bin:/usr/bin:/bin", {"/usr/bin/brackwen"}, "brackwen"},
      {"/usr/bin", "/bin:/usr/bin/", {"/usr/bin/brackwen"}, "brackwen"},
      // Installed under a prefix that PATH does not name, or a PATH entry
      // that only begins like it.
      {"/opt/brackwen/bin", "/usr/bin:/bin", {"/opt/brackwen/bin/brackwen"},
       "/opt/brackwen/bin/brackwen"},
      {"/opt/b/bin", "/opt/b/bin2:/opt/b", {"/opt/b/bin/brackwen"}, "/opt/b/bin/brackwen"},
      {"/opt/b/bin", "", {"/opt/b/bin/brackwen"}, "/opt/b/bin/brackwen"},
      // The build tree: the program one directory above the tools, even
      // when that directory is on PATH.
      {"/src/build/tools", "/usr/bin", {"/src/build/brackwen"}, "/src/build/brackwen"},
      {"/src/build/tools/", "/src/build", {"/src/build/brackwen"}, "/src/build/brackwen"},
      {"/tools", "/usr/bin", {"/brackwen"}, "/brackwen"},
      // Beside the tool wins over the directory above.
      {"/x/bin", "/usr/bin", {"/x/bin/brackwen", "/x/brackwen"}, "/x/bin/brackwen"},
      // Nowhere to be seen: the plain name.
      {"/home/op/bin", "/home/op/bin", {}, "brackwen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.toolDir) + " with PATH " + c.path);
    const auto isProgram = [&](const std::string& candidate) {
      return c.programs.count(candidate) == 1;
    };
    EXPECT_EQ(ProgramToName(c.toolDir, c.path, isProgram), c.named);
  }
}

}  // namespace
}  // namespace brackwen
