#pragma once
// The program's application object and its entry: one running instance per user, the main
// window, the message loop, and the display of an exception that escapes an event handler or
// the start-up.

#include <QApplication>
#include <QPointer>

#include <string>

class QMessageBox;

class TApplication : public QApplication {
 public:
  // Also lets the reader thread's main-thread calls wake this event loop.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // Delivers the event; an exception that escapes its handler is shown and the loop goes on.
  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the message in a box that does not stop the event loop; while the box is open a
  // later message replaces the text.
  void ShowException(const std::string& message);

 private:
  QPointer<QMessageBox> exceptionBox_;
};

// The program: while another instance of this user runs, asks it to bring its window to the
// front (waiting at most a second) and ends with 0 and one line; otherwise runs the main
// window until it closes, and brings it to the front when a second start asks. An exception that escapes the start
// is shown. Returns 0 in every case.
int RunApplication(int argc, char** argv);
