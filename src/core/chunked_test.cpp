#include "core/chunked.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::core {
namespace {

TEST(ChunkedArray, ItemsNeverMoveAsItGrows) {
  ChunkedArray<std::string, 4> a;
  const std::string* first = &a.emplace_back("item 0");
  for (int i = 1; i < 1000; ++i) a.emplace_back("item " + std::to_string(i));  // many directory growths
  ASSERT_EQ(a.size(), 1000u);
  EXPECT_EQ(&a[0], first);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a[i], "item " + std::to_string(i));
}

TEST(ChunkedArray, DestroysItsItems) {
  auto counted = std::make_shared<int>(0);
  {
    ChunkedArray<std::shared_ptr<int>, 2> a;
    for (int i = 0; i < 5; ++i) a.emplace_back(counted);
    EXPECT_EQ(counted.use_count(), 6);
  }
  EXPECT_EQ(counted.use_count(), 1);
}

TEST(AppendOnlyList, CopiesAreSnapshots) {
  AppendOnlyList<std::string, 2> live;
  live.push_back("a");
  live.push_back("b");
  AppendOnlyList<std::string, 2> snap = live;
  live.push_back("c");
  EXPECT_EQ(live.size(), 3u);
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(snap.begin(), snap.end()), (std::vector<std::string>{"a", "b"}));

  // Appending to the copy gives it storage of its own.
  snap.push_back("x");
  EXPECT_EQ(std::vector<std::string>(snap.begin(), snap.end()), (std::vector<std::string>{"a", "b", "x"}));
  EXPECT_EQ(std::vector<std::string>(live.begin(), live.end()), (std::vector<std::string>{"a", "b", "c"}));

  AppendOnlyList<std::string, 2> moved = std::move(live);
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_TRUE(live.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
  live.push_back("again");
  EXPECT_EQ(live.size(), 1u);

  AppendOnlyList<std::string, 2> kept = moved;
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.back(), "c");
}

// One thread appends while another takes snapshots and reads every item.
template <typename List>
void readersRunBesideTheWriter() {
  constexpr int kItems = 100000;
  List list;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    size_t checked = 0;
    while (!done.load() || checked < list.size()) {
      List snap = list;
      for (size_t i = checked; i < snap.size(); ++i) ASSERT_EQ(snap[i], std::to_string(i));
      checked = snap.size();
    }
  });
  for (int i = 0; i < kItems; ++i) list.push_back(std::to_string(i));
  done = true;
  reader.join();
  EXPECT_EQ(list.size(), static_cast<size_t>(kItems));
}

TEST(AppendOnlyList, ReadersRunBesideTheWriter) { readersRunBesideTheWriter<AppendOnlyList<std::string, 64>>(); }

TEST(TextList, KeepsCopiesOfItsTexts) {
  TextList live;
  std::string text = "first";
  live.push_back(text);
  text = "changed";  // the list holds its own copy
  live.push_back("");
  const std::string huge(200 * 1024, 'x');  // larger than a block
  live.push_back(huge);
  for (int i = 0; i < 5000; ++i) live.push_back("line " + std::to_string(i));  // many blocks
  ASSERT_EQ(live.size(), 5003u);
  EXPECT_EQ(live[0], "first");
  EXPECT_EQ(live[1], "");
  EXPECT_EQ(live[2], huge);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(live[3 + i], "line " + std::to_string(i));

  // A copy is a snapshot; its first append copies the texts it shows.
  TextList snap = live;
  live.push_back("live only");
  snap.push_back("snap only");
  ASSERT_EQ(snap.size(), 5004u);
  EXPECT_EQ(snap[0], "first");
  EXPECT_EQ(snap[2], huge);
  EXPECT_EQ(snap.back(), "snap only");
  EXPECT_EQ(live.back(), "live only");
}

// The runs are the texts with their line feeds, in order, in as many
// pieces as the blocks; a copy's runs end at its own length.
TEST(TextList, RunsHoldTheLinesInOrder) {
  TextList live;
  std::string want;
  const auto push = [&](const std::string& text) {
    live.push_back(text);
    want += text + "\n";
  };
  push("");
  for (int i = 0; i < 100000; ++i) push("line " + std::to_string(i));
  push(std::string(3 << 20, 'x'));  // larger than any block
  push("last");
  const auto joined = [](const TextList& list, size_t* runs) {
    std::string all;
    *runs = 0;
    list.ForEachRun([&](std::string_view run) {
      all += run;
      ++*runs;
    });
    return all;
  };
  size_t runs = 0;
  EXPECT_EQ(joined(live, &runs), want);
  EXPECT_GT(runs, 2u);

  const TextList snap = live;
  const size_t shown = want.size();
  live.push_back("after the copy");
  EXPECT_EQ(joined(snap, &runs).size(), shown);
  EXPECT_EQ(joined(TextList{}, &runs), "");
  EXPECT_EQ(runs, 0u);
}

TEST(TextList, ReadersRunBesideTheWriter) { readersRunBesideTheWriter<TextList>(); }

}  // namespace
}  // namespace vantorel::core
