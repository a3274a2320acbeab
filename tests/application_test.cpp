// The application object and the entry, on Qt's offscreen platform.

#include <stdlib.h>

#include <QEvent>
#include <QThread>
#include <QMessageBox>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/raise_request.h"
#include "platform/single_instance.h"
#include "platform/thread.h"
#include "src/Application.h"
#include "tests/support/pump_events.h"

namespace {

using namespace std::chrono_literals;

TApplication& App() { return *static_cast<TApplication*>(QCoreApplication::instance()); }

using support::PumpUntil;

QMessageBox* VisibleMessageBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box && box->isVisible()) return box;
  }
  return nullptr;
}

// An object whose handler throws on every user event.
class Thrower : public QObject {
 public:
  explicit Thrower(std::string message) : message_(std::move(message)) {}
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error(message_);
    return QObject::event(event);
  }

 private:
  std::string message_;
};

class Counter : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) ++received;
    return QObject::event(event);
  }
  int received = 0;
};

TEST(TApplication, ExceptionFromAHandler_IsShownAndTheLoopGoesOn) {
  Thrower first("first failure");
  Thrower second("second failure");
  Counter after;
  QCoreApplication::postEvent(&first, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&second, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&after, new QEvent(QEvent::User));
  ASSERT_TRUE(PumpUntil([&] { return after.received == 1; })) << "the events after it came";
  QMessageBox* box = VisibleMessageBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(), "second failure") << "one box, with the latest";
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  box->close();
  EXPECT_TRUE(PumpUntil([] { return VisibleMessageBox() == nullptr; }));
}

// A call that the reader thread queues for the main thread runs from the application's loop.
TEST(TApplication, SynchronizeFromAnotherThread_RunsInTheEventLoop) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    platform::TThread::Synchronize([&] { ranOnMain = QThread::currentThread() == App().thread(); });
    returned = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_RUNTIME_DIR");
    hadRuntimeDir_ = old != nullptr;
    if (old) oldRuntimeDir_ = old;
    std::string pattern = (std::filesystem::temp_directory_path() / "entry.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    runtimeDir_ = pattern;
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntimeDir_) {
      setenv("XDG_RUNTIME_DIR", oldRuntimeDir_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(runtimeDir_);
  }

  std::string runtimeDir_;
  std::string oldRuntimeDir_;
  bool hadRuntimeDir_ = false;
};

// The first instance is played by a held lock. Had the entry gone on, it would have made a
// second application object and a window.
TEST_F(EntryTest, SecondStart_EndsAtOnceWithZeroShowingNothing) {
  platform::SingleInstance first;
  ASSERT_EQ(first.TryAcquire(), platform::SingleInstance::Result::Acquired);
  char name[] = "nivra";
  char* argv[] = {name, nullptr};
  const int windowsBefore = QApplication::topLevelWidgets().size();
  EXPECT_EQ(RunApplication(1, argv), 0);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
}

// The first instance is played by a held lock and a listener that does not answer: the
// second start asks it once, and its wait for the answer ends.
TEST_F(EntryTest, SecondStart_AsksTheRunningCopyToRaiseItsWindow) {
  platform::SingleInstance first;
  ASSERT_EQ(first.TryAcquire(), platform::SingleInstance::Result::Acquired);
  platform::RaiseListener listener(platform::RaiseSocketPathBeside(first.path()));
  ASSERT_EQ(listener.Listen(), 0);
  char name[] = "nivra";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunApplication(1, argv), 0);
  EXPECT_EQ(listener.TakeRequests(), 1);
}

}  // namespace
