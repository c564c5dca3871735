// Files a person names are read whole only up to a bound; past it, or when they are no file at
// all, the reader says why instead of reading on.
#include "platform/engine/bounded_file.h"

#include <gtest/gtest.h>

#include <fstream>

namespace skiprock::engine {
namespace {

TEST(BoundedFile, ReadsUpToTheBoundAndRefusesOneBytePast) {
  const std::filesystem::path file = testing::TempDir() + "bounded_file_test.txt";
  std::ofstream(file, std::ios::binary) << std::string(100, 'x');
  std::string why;
  const auto atBound = ReadBoundedFile(file, {100, "a map file"}, &why);
  ASSERT_TRUE(atBound) << why;
  EXPECT_EQ(*atBound, std::string(100, 'x'));
  EXPECT_FALSE(ReadBoundedFile(file, {99, "a map file"}, &why));
  EXPECT_EQ(why, "is larger than 99 bytes, the most a map file may be");
  std::filesystem::remove(file);
}

TEST(BoundedFile, AnEndlessDeviceADirectoryAndNoFileAreErrors) {
  struct Case {
    const char* path;
    const char* why;
  } const cases[] = {
      {"/dev/zero", "is larger than 1 MiB, the most a settings file may be"},
      {"/", "is a directory"},
      {"/nonexistent/skiprock.toml", "cannot be read"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ReadBoundedFile(c.path, {1 << 20, "a settings file"}, &why)) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
  }
}

}  // namespace
}  // namespace skiprock::engine
