#include "core/sync.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::core {
namespace {

using namespace std::chrono_literals;

// waitFor spins until cond holds; a hang here is the failure (bounded so a
// broken build reports instead of hanging the suite).
template <typename F>
bool waitFor(F cond) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(SharedMutexTest, WaitingWriterGoesBeforeNewReaders) {
  SharedMutex mu;
  std::mutex log_mu;
  std::vector<std::string> log;
  auto note = [&](const char* s) {
    std::lock_guard l(log_mu);
    log.emplace_back(s);
  };

  std::shared_lock first(mu);
  std::jthread writer([&] {
    std::unique_lock l(mu);
    note("writer");
  });
  // Once the writer waits, no new reader gets in, even though the lock is
  // only held shared (a reader-preferring lock would let readers pass).
  ASSERT_TRUE(waitFor([&] {
    if (!mu.try_lock_shared()) return true;
    mu.unlock_shared();
    return false;
  }));
  std::jthread reader([&] {
    std::shared_lock l(mu);
    note("reader");
  });
  EXPECT_FALSE(mu.try_lock());
  first.unlock();
  writer.join();
  reader.join();
  EXPECT_EQ(log, (std::vector<std::string>{"writer", "reader"}));
  EXPECT_TRUE(mu.try_lock());
  mu.unlock();
}

TEST(SharedMutexTest, ReadersShareAndWritersExclude) {
  SharedMutex mu;
  // Two readers hold the lock together.
  std::shared_lock a(mu);
  ASSERT_TRUE(mu.try_lock_shared());
  EXPECT_FALSE(mu.try_lock());
  mu.unlock_shared();
  a.unlock();

  // Under load, a writer is always alone and readers see whole updates.
  int x = 0, y = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> bad{false};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        std::unique_lock l(mu);
        if (inside.fetch_add(1) != 0) bad = true;
        ++x;
        ++y;
        inside.fetch_sub(1);
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        std::shared_lock l(mu);
        if (x != y) bad = true;
      }
    });
  }
  threads.clear();
  EXPECT_FALSE(bad);
  EXPECT_EQ(x, 8000);
}

TEST(BoundedQueueTest, TryPushDropsWhenFullAndOrderIsKept) {
  BoundedQueue<int> q(2);
  EXPECT_TRUE(q.TryPush(1));
  EXPECT_TRUE(q.TryPush(2));
  EXPECT_FALSE(q.TryPush(3));
  EXPECT_EQ(q.Size(), 2u);
  EXPECT_EQ(q.Pop(), 1);
  EXPECT_TRUE(q.TryPush(4));
  EXPECT_EQ(q.TryPop(), 2);
  EXPECT_EQ(q.TryPop(), 4);
  EXPECT_EQ(q.TryPop(), std::nullopt);
}

TEST(BoundedQueueTest, PushWaitsForRoom) {
  BoundedQueue<std::unique_ptr<int>> q(1);
  ASSERT_TRUE(q.Push(std::make_unique<int>(1)));
  std::atomic<bool> pushed{false};
  std::jthread producer([&] {
    pushed = q.Push(std::make_unique<int>(2));
  });
  // The producer cannot finish until there is room.
  EXPECT_FALSE(pushed.load());
  EXPECT_EQ(*q.Pop().value(), 1);
  producer.join();
  EXPECT_TRUE(pushed);
  EXPECT_EQ(*q.Pop().value(), 2);
}

TEST(BoundedQueueTest, CloseDrainsThenEndsAndWakesWaiters) {
  BoundedQueue<int> q(1);
  ASSERT_TRUE(q.Push(1));
  std::atomic<int> blocked_push{-1};
  std::jthread producer([&] { blocked_push = q.Push(2) ? 1 : 0; });
  ASSERT_TRUE(waitFor([&] { return q.Size() == 1; }));
  q.Close();
  producer.join();
  EXPECT_EQ(blocked_push, 0);
  EXPECT_FALSE(q.TryPush(3));
  EXPECT_FALSE(q.Push(3));
  EXPECT_EQ(q.Pop(), 1);  // what was queued is still handed out
  EXPECT_EQ(q.Pop(), std::nullopt);

  BoundedQueue<int> empty(4);
  std::optional<int> got = 7;
  std::jthread consumer([&] { got = empty.Pop(); });
  empty.Close();
  consumer.join();
  EXPECT_EQ(got, std::nullopt);
}

TEST(BoundedQueueTest, StopTokenEndsWaits) {
  BoundedQueue<int> q(1);
  std::optional<int> got = 7;
  std::jthread consumer([&](std::stop_token st) { got = q.Pop(st); });
  consumer.request_stop();
  consumer.join();
  EXPECT_EQ(got, std::nullopt);

  ASSERT_TRUE(q.Push(1));
  bool pushed = true;
  std::jthread producer([&](std::stop_token st) { pushed = q.Push(2, st); });
  producer.request_stop();
  producer.join();
  EXPECT_FALSE(pushed);
  EXPECT_EQ(q.Size(), 1u);
}

TEST(BoundedQueueTest, ManyProducersOneConsumer) {
  BoundedQueue<int> q(3);
  long long sum = 0;
  int count = 0;
  std::jthread consumer([&] {
    while (auto v = q.Pop()) {
      sum += *v;
      ++count;
    }
  });
  {
    std::vector<std::jthread> producers;
    for (int p = 0; p < 4; ++p) {
      producers.emplace_back([&, p] {
        for (int i = 1; i <= 500; ++i) EXPECT_TRUE(q.Push(p * 1000 + i));
      });
    }
  }
  q.Close();
  consumer.join();
  EXPECT_EQ(count, 2000);
  EXPECT_EQ(sum, 4 * (500 * 501 / 2) + 500 * (0 + 1000 + 2000 + 3000));
}

TEST(TickerTest, CallsRepeatedlyAndStopsPromptly) {
  std::atomic<int> calls{0};
  std::latch three(3);
  {
    Ticker t(1ms, [&] {
      if (calls.fetch_add(1) < 3) three.count_down();
    });
    three.wait();
    t.Stop();
    const int after_stop = calls.load();
    EXPECT_GE(after_stop, 3);
    t.Stop();  // a second stop does nothing
    EXPECT_EQ(calls.load(), after_stop);
  }
  // A stop in the middle of a long interval returns at once (a slow stop
  // would hang this test) and the function never ran.
  bool ran = false;
  {
    Ticker t(24h, [&] { ran = true; });
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vantorel::core
