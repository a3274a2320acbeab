#include "platform/bus_probe_qt.h"

#include <QMetaObject>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

BusProbe::Result Attempt(const std::optional<std::vector<BusEndpoint>>& endpoints,
                         int deadlineMs) {
  using Outcome = BusHello::Outcome;
  if (!endpoints) return {Outcome::kFailed, {}, "it is not a D-Bus address"};
  std::optional<BusProbe::Result> first;
  for (const BusEndpoint& endpoint : *endpoints) {
    const BusHello hello = SayHello(endpoint, deadlineMs);
    if (hello.outcome == Outcome::kAnswered) {
      return {Outcome::kAnswered, QString::fromStdString(endpoint.entry), {}};
    }
    if (!first && hello.outcome != Outcome::kNothingListens) {
      first = BusProbe::Result{hello.outcome, {}, hello.reason};
    }
  }
  return first.value_or(BusProbe::Result{});
}

}  // namespace

// The attempt's thread hands its outcome to the owner through here; the owner, when it goes,
// takes itself out first, so that a late outcome goes nowhere.
struct BusProbe::Mailbox {
  std::mutex mutex;
  BusProbe* owner = nullptr;
};

BusProbe::BusProbe(QObject* parent) : QObject(parent) {}

BusProbe::~BusProbe() {
  if (!mailbox_) return;
  std::lock_guard lock(mailbox_->mutex);
  mailbox_->owner = nullptr;
}

void BusProbe::Begin(const QString& address, int deadlineMs, Done done) {
  if (mailbox_) {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->owner = nullptr;
  }
  mailbox_ = std::make_shared<Mailbox>();
  mailbox_->owner = this;
  done_ = std::move(done);
  std::thread([mailbox = mailbox_, endpoints = ParseBusAddress(address.toStdString()),
               deadlineMs] {
    const Result result = Attempt(endpoints, deadlineMs);
    std::lock_guard lock(mailbox->mutex);
    BusProbe* owner = mailbox->owner;
    if (owner == nullptr) return;
    // Posted while the owner exists; an event still queued when it goes is dropped with it.
    QMetaObject::invokeMethod(
        owner,
        [owner, mailbox, result] {
          if (owner->mailbox_ != mailbox) return;  // superseded by a later attempt
          Done done = std::move(owner->done_);
          if (done) done(result);
        },
        Qt::QueuedConnection);
  }).detach();
}

bool BusProbe::NothingListens(const QString& address) {
  const std::optional<std::vector<BusEndpoint>> endpoints =
      ParseBusAddress(address.toStdString());
  return endpoints && NothingListensAt(*endpoints);
}

}  // namespace platform
