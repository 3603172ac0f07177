#include "web/hub.h"

#include <algorithm>

namespace vantorel::web {

void Client::SetWake(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

bool Client::Offer(std::string message) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    if (closed_ || send_.size() >= kSendQueue) return false;
    send_.push_back(std::move(message));
    wake = wake_;
  }
  if (wake) wake();
  return true;
}

std::vector<std::string> Client::Take(bool& closed) {
  std::lock_guard lock(mu_);
  std::vector<std::string> out(std::make_move_iterator(send_.begin()), std::make_move_iterator(send_.end()));
  send_.clear();
  closed = closed_;
  return out;
}

void Client::Close() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    wake = wake_;
  }
  if (wake) wake();
}

Hub::~Hub() {
  task_.request_stop();
  if (task_.joinable()) task_.join();
}

void Hub::Start() {
  std::call_once(started_, [this] { task_ = std::jthread([this](std::stop_token stop) { run(stop); }); });
}

void Hub::push(Item item) {
  {
    std::lock_guard lock(qmu_);
    if (item.kind == Item::Kind::kBroadcast) {
      if (broadcasts_ >= kBroadcastQueue) return;
      ++broadcasts_;
    }
    queue_.push_back(std::move(item));
  }
  qcv_.notify_one();
}

void Hub::Register(std::shared_ptr<Client> c) { push({Item::Kind::kRegister, std::move(c), ""}); }
void Hub::Unregister(std::shared_ptr<Client> c) { push({Item::Kind::kUnregister, std::move(c), ""}); }
void Hub::Control(std::shared_ptr<Client> c, std::string action) {
  push({Item::Kind::kControl, std::move(c), std::move(action)});
}
void Hub::BroadcastEncoded(std::string message) { push({Item::Kind::kBroadcast, nullptr, std::move(message)}); }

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
      if (clients_.erase(item.client) == 0) break;
      item.client->Close();
      if (speaker_ == item.client) {
        // The newest remaining tab speaks.
        speaker_ = nullptr;
        for (const auto& c : clients_) {
          if (c->dashboard_ && (speaker_ == nullptr || c->seq_ > speaker_->seq_)) speaker_ = c;
        }
        tellSpeakerLocked();
      } else if (item.client->dashboard_) {
        tellSpeakerLocked();
      }
      break;
    }
    case Item::Kind::kControl: {
      std::unique_lock lock(mu_);
      if (!clients_.contains(item.client)) break;
      Client& c = *item.client;
      if (item.text == "hello" && !c.dashboard_) {
        c.dashboard_ = true;
        c.seq_ = ++nextSeq_;
      }
      if (!c.dashboard_) break;  // the overlay page has no say
      speaker_ = item.client;
      tellSpeakerLocked();
      break;
    }
    case Item::Kind::kBroadcast: {
      std::shared_lock lock(mu_);
      for (const auto& c : clients_) c->Offer(item.text);
      break;
    }
  }
}

void Hub::tellSpeakerLocked() {
  const auto tabs = std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return c->dashboard_; });
  for (const auto& c : clients_) {
    if (!c->dashboard_) continue;
    core::JSONWriter w;
    w.BeginObject().Key("action").String("speaker").Key("data").BeginObject();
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
