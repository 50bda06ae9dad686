#include "platform/posix_platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace brackwen {
namespace {

// What cannot be mapped is read into the scratch buffer instead.
TEST(PosixFileTest, ReadViewOfADeviceReadsIntoTheScratch) {
  PosixFileSystem files;
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Open("/dev/zero", OpenMode::kRead, &file).ok());
  std::string scratch;
  std::string_view view;
  ASSERT_TRUE(file->ReadView(100, &scratch, &view).ok());
  EXPECT_EQ(view, std::string(100, '\0'));
  EXPECT_EQ(view.data(), scratch.data());
  ASSERT_TRUE(file->Close().ok());
}

// A file on disk shows its own bytes: nothing is copied into the scratch.
TEST(PosixFileTest, ReadViewOfAFileCopiesNothing) {
  char pattern[] = "/tmp/brackwen-view-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string path = dir + "/news.txt";
  PosixFileSystem files;
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Create(path, &file).ok());
  ASSERT_TRUE(file->Write(std::string(10000, 'x') + "end").ok());
  ASSERT_TRUE(file->Close().ok());

  ASSERT_TRUE(files.Open(path, OpenMode::kRead, &file).ok());
  ASSERT_TRUE(file->Seek(9999).ok());
  std::string scratch;
  std::string_view view;
  ASSERT_TRUE(file->ReadView(1 << 20, &scratch, &view).ok());
  EXPECT_EQ(view, "xend");
  EXPECT_TRUE(scratch.empty());
  ASSERT_TRUE(file->Close().ok());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brackwen
