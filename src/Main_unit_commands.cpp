// The driver's commands and the power events. They act on the reader thread's master counters
// under mainLock; the window's copy and the screen follow with the next good read cycle.

#include <QTimer>

#include <ctime>

#include "src/Main_unit.h"

// The history gets the counter as the clear found it: copied in the same locked section, so
// no interval the reader adds falls between the row and the cleared counter.
void TNIVRA_MainForm::Button1Click() {
  TripCounter cleared;
  {
    lib::Locker lock(&mainLock);
    cleared = readThread->liveData.tripCounter;
    readThread->ClearTripCounter();
  }
  RecordCleared("trip", cleared);
}

void TNIVRA_MainForm::Button2Click() {
  TripCounter cleared;
  {
    lib::Locker lock(&mainLock);
    cleared = readThread->liveData.tankCounter;
    readThread->ClearTankCounter();
  }
  RecordCleared("tank", cleared);
}

void TNIVRA_MainForm::RecordCleared(std::string_view kind, const TripCounter& cleared) {
  if (!history_) return;
  NoteHistoryWrite(history_->Append(
      MakeHistoryRow(std::time(nullptr), kind, cleared, injectorFlow, cylinders, literCost)));
}

void TNIVRA_MainForm::Button3Click() { SuspendPolling(); }

void TNIVRA_MainForm::Button4Click() { ResumePolling(); }

// The pause takes effect where the thread holds no lock, so the commands never wait on a
// paused thread.
void TNIVRA_MainForm::SuspendPolling() {
  Timer1->stop();
  readThread->Suspend();
}

// The time base moves to the present, so the time asleep adds to no counter. A running timer
// keeps its beat: a restart would postpone the next tick.
void TNIVRA_MainForm::ResumePolling() {
  {
    lib::Locker lock(&mainLock);
    readThread->RestartCurrent(clock_.TickMs());
  }
  readThread->Resume();
  if (!Timer1->isActive()) Timer1->start();
}

void TNIVRA_MainForm::Dispatch(TMessage& message) {
  if (message.Msg == WM_POWERBROADCAST) WMPowerBroadcast(message);
}

// Every event is answered with 1, which grants a suspend request.
void TNIVRA_MainForm::WMPowerBroadcast(TMessage& message) {
  if (message.WParam == PBT_APMQUERYSUSPEND) {
    SuspendPolling();
  } else if (message.WParam == PBT_APMRESUMESUSPEND) {
    ResumePolling();
  }
  message.Result = 1;
}
