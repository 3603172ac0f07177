#include "app/info_bar.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::app {
namespace {

using ::testing::ElementsAre;

// Without a shell the bar's messages reach the pages alone, once they are
// attached; a message without a text goes nowhere.
TEST(InfoBarTest, MessagesReachThePagesOnceAttached) {
  InfoBar bar(std::make_shared<ShellLink>());
  bar.Show(triggers::BarMessage{.Text = "before"});
  std::vector<std::string> shown;
  bar.AttachPages([&shown](const triggers::BarMessage& m) { shown.push_back(m.Text + "/" + m.Card); });
  bar.Show(triggers::BarMessage{.Text = "Pull in 10"});
  bar.Show(triggers::BarMessage{.Text = ""});
  bar.Show(triggers::BarMessage{.Text = "Adds", .Card = "boss"});
  EXPECT_THAT(shown, ElementsAre("Pull in 10/", "Adds/boss"));
}

}  // namespace
}  // namespace vantorel::app
