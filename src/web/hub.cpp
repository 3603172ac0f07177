/*
 * Runs a hub that passes each encoded message from one shared queue to every connected page's own
 * queue. Register, Unregister, Control and the broadcasts become Items under qmu_, and a single
 * task pops them in order and applies them under mu_, shared for fan-out and exclusive for
 * changes. SetAppPlays skips the queue and takes mu_ on the caller's thread. A client's lock is
 * only taken inside the hub's, and wake-ups run while the hub's mu_ is held, so a wake-up must not
 * call a hub method that locks it.
 */
#include "web/hub.h"

#include <malloc.h>

#include <algorithm>

namespace vantorel::web {

void Client::SetWake(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

bool Client::Offer(Message message) {
  // The callback is copied under the lock and called after it, so a wake-up may call Take, which
  // locks mu_ again.
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    // A miss by count leaves overflowed_ alone: the 257th waiting message is lost, but the page
    // stays connected.
    if (closed_ || send_.size() >= kSendQueue) return false;
    // A single message larger than the limit still goes to a page that
    // keeps up; only a backlog past it counts.
    if (!send_.empty() && bytes_ + message->size() > kSendBytes) {
      // With 1,000,000 bytes waiting, a message of 48,577 makes 1,048,577, one over the limit. The
      // flag is never reset.
      overflowed_ = true;
      return false;
    }
    bytes_ += message->size();
    send_.push_back(std::move(message));
    wake = wake_;
  }
  if (wake) wake();
  return true;
}

bool Client::Overflowed() {
  std::lock_guard lock(mu_);
  return overflowed_;
}

std::vector<Message> Client::Take(bool& closed) {
  std::lock_guard lock(mu_);
  std::vector<Message> out(std::make_move_iterator(send_.begin()), std::make_move_iterator(send_.end()));
  send_.clear();
  bytes_ = 0;
  // Read under the same lock as the messages; since Close empties send_, a true value comes with
  // an empty result.
  closed = closed_;
  return out;
}

void Client::Close() {
  std::function<void()> wake;
  std::deque<Message> dropped;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    dropped.swap(send_);
    bytes_ = 0;
    wake = wake_;
  }
  if (wake) wake();
}

Hub::~Hub() {
  // The stop request also wakes a task waiting on qcv_; without it the join would hang on an idle
  // hub.
  task_.request_stop();
  if (task_.joinable()) task_.join();
}

void Hub::Start() {
  std::call_once(started_, [this] { task_ = std::jthread([this](std::stop_token stop) { run(stop); }); });
}

void Hub::push(Item item) {
  {
    std::lock_guard lock(qmu_);
    // Only broadcasts are capped. A lost Unregister would leave its client in clients_, so the
    // other kinds are always queued.
    if (item.kind == Item::Kind::kBroadcast) {
      if (broadcasts_ >= kBroadcastQueue) return;
      ++broadcasts_;
    }
    queue_.push_back(std::move(item));
  }
  qcv_.notify_one();
}

void Hub::Register(std::shared_ptr<Client> c) { push({Item::Kind::kRegister, std::move(c), "", nullptr}); }
void Hub::Unregister(std::shared_ptr<Client> c) { push({Item::Kind::kUnregister, std::move(c), "", nullptr}); }
void Hub::Control(std::shared_ptr<Client> c, std::string action) {
  push({Item::Kind::kControl, std::move(c), std::move(action), nullptr});
}
void Hub::BroadcastEncoded(std::string message) {
  push({Item::Kind::kBroadcast, nullptr, "", std::make_shared<const std::string>(std::move(message))});
}

void Hub::Broadcast(std::string_view action, Null) {
  core::JSONWriter w;
  w.BeginObject().Key("action").String(action).Key("data").Null().EndObject();
  BroadcastEncoded(w.Take());
}

void Hub::run(std::stop_token stop) {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(qmu_);
      if (queue_.empty() && left_) {
        // The clients that left, their queues and sockets are freed:
        // give the memory back once a burst of leaving is over.
        lock.unlock();
        malloc_trim(0);
        left_ = false;
        // Pushes may have arrived while unlocked; the wait checks the queue before it sleeps, so
        // none is missed.
        lock.lock();
      }
      // After a stop request this still returns true while items remain, so the queue is worked
      // off before the task ends.
      if (!qcv_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      if (item.kind == Item::Kind::kBroadcast) --broadcasts_;
    }
    handle(item);
  }
}

void Hub::handle(Item& item) {
  switch (item.kind) {
    case Item::Kind::kRegister: {
      std::unique_lock lock(mu_);
      clients_.insert(item.client);
      break;
    }
    case Item::Kind::kUnregister: {
      std::unique_lock lock(mu_);
      dropLocked(item.client);
      break;
    }
    case Item::Kind::kControl: {
      std::unique_lock lock(mu_);
      // Also ignores a page already dropped, whose request was still queued.
      if (!clients_.contains(item.client) || !item.client->local_) break;
      Client& c = *item.client;
      if (item.text == "hello" && !c.dashboard_) {
        c.dashboard_ = true;
        c.seq_ = ++nextSeq_;
      }
      if (!c.dashboard_) break;  // the overlay page has no say
      // Any action from a dashboard tab gets here, a repeated "hello" included, which keeps its
      // old seq_.
      speaker_ = item.client;
      tellSpeakerLocked();
      break;
    }
    case Item::Kind::kBroadcast: {
      // Collected first, because dropping erases from clients_, which needs the write lock and
      // would upset the loop.
      std::vector<std::shared_ptr<Client>> overflowed;
      {
        std::shared_lock lock(mu_);
        for (const auto& c : clients_) {
          if (!c->Offer(item.message) && c->Overflowed()) overflowed.push_back(c);
        }
      }
      if (overflowed.empty()) break;
      // A page that stopped reading is dropped as if it had left.
      std::unique_lock lock(mu_);
      for (const auto& c : overflowed) dropLocked(c);
      break;
    }
  }
}

void Hub::dropLocked(const std::shared_ptr<Client>& client) {
  if (clients_.erase(client) == 0) return;
  client->Close();
  left_ = true;
  if (speaker_ == client) {
    // The newest remaining tab speaks.
    speaker_ = nullptr;
    for (const auto& c : clients_) {
      if (c->dashboard_ && (speaker_ == nullptr || c->seq_ > speaker_->seq_)) speaker_ = c;
    }
    tellSpeakerLocked();
  } else if (client->dashboard_) {
    tellSpeakerLocked();
  }
}

void Hub::tellSpeakerLocked() {
  const auto tabs = std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return c->dashboard_; });
  for (const auto& c : clients_) {
    if (!c->dashboard_) continue;
    core::JSONWriter w;
    w.BeginObject().Key("action").String("speaker").Key("data").BeginObject();
    // speaker_ is kept while the program plays alerts, so switching that off gives the same tab
    // its role back.
    w.Field("you", c == speaker_ && !appPlays_).Field("tabs", static_cast<int64_t>(tabs));
    w.Field("app", appPlays_, core::Omit::kEmpty);
    w.EndObject().EndObject();
    c->Offer(w.Take());
  }
}

void Hub::SetAppPlays(bool on) {
  std::unique_lock lock(mu_);
  appPlays_ = on;
  tellSpeakerLocked();
}

int Hub::ClientCount() const {
  std::shared_lock lock(mu_);
  return static_cast<int>(clients_.size());
}

int Hub::DashboardTabs() const {
  std::shared_lock lock(mu_);
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return c->dashboard_; }));
}

}  // namespace vantorel::web
