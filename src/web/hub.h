#ifndef VANTOREL_WEB_HUB_H_
#define VANTOREL_WEB_HUB_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/json_record.h"
#include "core/json_writer.h"

// The WebSocket hub: every open dashboard page and overlay page keeps one
// socket to /ws; the hub fans each server message out to all of them,
// never letting a slow browser hold up the program, and elects one
// dashboard tab as the speaker that plays alerts.
namespace vantorel::web {

// Connection constants.
inline constexpr size_t kClientMessageLimit = 512;  // bytes a browser may send at once
inline constexpr size_t kSendQueue = 256;           // messages waiting for one client
inline constexpr size_t kBroadcastQueue = 256;      // messages waiting for the hub
// Bytes of messages waiting for one client: a page that stops reading is
// dropped past this, so that it holds no more than this of the program's
// memory.
inline constexpr size_t kSendBytes = size_t{1} << 20;

// Message is one encoded message, shared by every client it is queued for.
using Message = std::shared_ptr<const std::string>;

class Hub;

// Client is one connected page. The hub offers it encoded messages; its
// connection's writer takes them. The connection (or a test) sets the
// wake-up, which is called, without any lock held, whenever a message is
// queued or the client is closed.
class Client {
 public:
  // local tells whether the page runs on this PC; a page of another
  // device never becomes a dashboard tab, so it can never take the alerts.
  explicit Client(bool local = true) : local_(local) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void SetWake(std::function<void()> wake);

  // Offer queues a message without waiting; false (the message missed)
  // when the queue is full or closed, or when it would take the bytes
  // already waiting past kSendBytes (the client has then overflowed).
  bool Offer(Message message);
  bool Offer(std::string message) { return Offer(std::make_shared<const std::string>(std::move(message))); }
  // Overflowed tells whether a message missed for the byte limit.
  bool Overflowed();
  // Take hands the writer every waiting message, in order; closed is set
  // once the hub dropped the client and nothing is left to write.
  std::vector<Message> Take(bool& closed);
  // Close ends the queue and drops what still waits; the writer then
  // sends a close frame. Only the hub closes it, once.
  void Close();

 private:
  friend class Hub;
  std::mutex mu_;
  std::deque<Message> send_;
  size_t bytes_ = 0;  // the size of the messages in send_
  bool overflowed_ = false;
  bool closed_ = false;
  std::function<void()> wake_;
  const bool local_;
  // Hub-owned, under the hub's write lock.
  bool dashboard_ = false;  // said "hello": a dashboard tab, not the overlay
  uint64_t seq_ = 0;        // order among dashboard tabs; newer is higher
};

// Hub is the one hub of the server. Register, Unregister, Control and
// Broadcast only queue work and never wait; Run, on the hub's own task,
// does it in order. The client set, the speaker and the tab numbering are
// changed only under the write lock.
class Hub {
 public:
  Hub() = default;
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // Start runs the hub's task (Run) for the life of the hub; later calls
  // do nothing.
  void Start();

  void Register(std::shared_ptr<Client> c);
  void Unregister(std::shared_ptr<Client> c);
  // Control hands the hub what a page said: "hello" or "speak-here"; from
  // a page of another device both are ignored.
  void Control(std::shared_ptr<Client> c, std::string action);

  // Broadcast encodes {"action": action, "data": data} and queues it for
  // every client; when 256 broadcasts are already waiting it is dropped.
  // data is any value the JSON record codec writes (a record, a list, a
  // text...); Null() gives null.
  template <typename T>
  void Broadcast(std::string_view action, const T& data) {
    core::JSONWriter w;
    w.BeginObject().Key("action").String(action).Key("data");
    core::EncodeJSON(w, data);
    w.EndObject();
    BroadcastEncoded(w.Take());
  }
  struct Null {};
  void Broadcast(std::string_view action, Null);
  // BroadcastEncoded queues a message that is already encoded.
  void BroadcastEncoded(std::string message);

  // SetAppPlays sets whether alerts play in the program itself and tells
  // every dashboard tab.
  void SetAppPlays(bool on);

  int ClientCount() const;
  int DashboardTabs() const;

 private:
  struct Item {
    enum class Kind { kRegister, kUnregister, kControl, kBroadcast } kind;
    std::shared_ptr<Client> client;
    std::string text;  // the action
    Message message;   // a broadcast's message
  };
  void push(Item item);
  void run(std::stop_token stop);
  void handle(Item& item);
  // dropLocked removes a client and closes its queue; the write lock is
  // held.
  void dropLocked(const std::shared_ptr<Client>& c);
  // tellSpeakerLocked offers "speaker" to every dashboard tab; the write
  // lock is held.
  void tellSpeakerLocked();

  mutable std::shared_mutex mu_;
  std::set<std::shared_ptr<Client>> clients_;
  std::shared_ptr<Client> speaker_;
  uint64_t nextSeq_ = 0;
  bool appPlays_ = false;
  bool left_ = false;  // a client was dropped since the hub's queue was last empty; the hub task's own

  std::mutex qmu_;
  std::condition_variable_any qcv_;
  std::deque<Item> queue_;
  size_t broadcasts_ = 0;  // broadcasts among queue_

  std::once_flag started_;
  std::jthread task_;  // last: stopped before the rest goes
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_HUB_H_
