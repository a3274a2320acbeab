// Where the settings file lives: next to the running executable.

#include "platform/app_path.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

TEST(SettingsFilePath, IsNivraIniInTheFolderOfThisExecutable) {
  const std::string path = platform::SettingsFilePath();
  const std::string suffix = "/nivra.ini";
  // Checked first, since with a shorter path the subtraction below would wrap and substr would
  // throw.
  ASSERT_GT(path.size(), suffix.size());
  ASSERT_EQ(path.substr(path.size() - suffix.size()), suffix);
  const std::string folder = path.substr(0, path.size() - suffix.size());
  EXPECT_EQ(platform::ExecutableFolder(), folder);
  struct stat here {}, self {};
  // Looks for this test under its fixed file name, so renaming the executable fails here.
  ASSERT_EQ(stat((folder + "/app_path_test").c_str(), &here), 0) << folder;
  ASSERT_EQ(stat("/proc/self/exe", &self), 0);
  // Inode numbers are unique only within one device, so both must match.
  EXPECT_EQ(here.st_ino, self.st_ino);
  EXPECT_EQ(here.st_dev, self.st_dev);
}

}  // namespace
