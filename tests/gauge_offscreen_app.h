#pragma once
// A QGuiApplication on Qt's offscreen platform for the whole test program, so that fonts and
// painting work; it is created before the first test and destroyed before main returns
// (after that, Qt's own globals are gone).

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

namespace gauge_test {

class OffscreenApp : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "gauge_qt_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

inline ::testing::Environment* const kOffscreenApp =
    ::testing::AddGlobalTestEnvironment(new OffscreenApp);

}  // namespace gauge_test
