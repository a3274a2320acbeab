// The entry of the window's test programs: the program's own application object on Qt's
// offscreen platform (unless the environment names another), alive for every test.

#include <gtest/gtest.h>

#include "src/Application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
