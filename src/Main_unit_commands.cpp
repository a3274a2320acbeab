// The driver's commands and the power events. They act on the reader thread's master counters
// under mainLock: the commands through the counter store, which saves them at once and shows
// them on the next tick; the resume directly, and the screen follows with the next good cycle.

#include <QTimer>

#include <ctime>

#include "src/Main_unit.h"

void TNIVRA_MainForm::Button1Click() {
  store_->Clear(ClearedCounter::Trip, std::time(nullptr));
  ShowNewRefusal();
  ReloadFuelLog();
}

void TNIVRA_MainForm::Button2Click() {
  store_->Clear(ClearedCounter::Tank, std::time(nullptr));
  ShowNewRefusal();
  OfferPumpEntry();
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
