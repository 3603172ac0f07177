#include "classes/stage_names.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::classes {
namespace {

// World is what the masker's lookups read: the class guessed for each name,
// which pets belong to whom, and the user's name.
struct World {
  std::map<std::string, std::string, std::less<>> classes;
  std::map<std::string, std::string, std::less<>> owners;
  std::string you = "Me";

  StageNames Names() {
    return NewStageNames(
        [this](std::string_view n) {
          auto it = classes.find(n);
          return it == classes.end() ? std::string() : it->second;
        },
        [this](std::string_view n) {
          auto it = owners.find(n);
          return it == owners.end() ? std::string() : it->second;
        },
        [this] { return you; });
  }
};

TEST(StageNamesTest, MaskingOffShowsEveryName) {
  World w;
  w.classes["Ann"] = "Templar";
  StageNames s = w.Names();
  EXPECT_FALSE(s.Hide());
  for (const char* n : {"Ann", "Bob", "Me", ""}) EXPECT_EQ(s.Alias(n), "") << n;

  StageNames absent;
  absent.SetHide(true);
  EXPECT_FALSE(absent.Hide());
  EXPECT_EQ(absent.Alias("Ann"), "");
  absent.Reset();
}

TEST(StageNamesTest, LabelsByClassAndFirstSighting) {
  World w;
  w.classes = {{"Ann", "Templar"}, {"Bob", "Templar"}, {"Bea", "Warden"}};
  w.owners = {{"Bea's wolf", "Bea"}, {"Me's cat", "Me"}, {"Cid's owl", "Cid"}};
  StageNames s = w.Names();
  s.SetHide(true);
  ASSERT_TRUE(s.Hide());

  struct Step {
    std::string name;
    std::string want;
  };
  const std::vector<Step> steps = {
      {"Me", ""},        // the user
      {"Me's cat", ""},  // the user's own pet
      {"", ""},
      {"Ann", "Templar 1"},
      {"Bob", "Templar 2"},
      {"Ann", "Templar 1"},
      {"Cid", "Player 1"},  // no class yet
      {"Dee", "Player 2"},
      {"Cid", "Player 1"},
      {"Bea's wolf", "Warden 1's pet"},
      {"Cid's owl", "Player 1's pet"},
  };
  for (const Step& st : steps) EXPECT_EQ(s.Alias(st.name), st.want) << st.name;

  // Once Cid's class is known it keeps its class label, even if the guess
  // changes later.
  w.classes["Cid"] = "Fury";
  EXPECT_EQ(s.Alias("Cid"), "Fury 1");
  w.classes["Cid"] = "Templar";
  EXPECT_EQ(s.Alias("Cid"), "Fury 1");
  EXPECT_EQ(s.Alias("Dee"), "Player 2");
  EXPECT_EQ(s.Alias("Eve"), "Player 3");

  // A new character name for the user is the user from then on.
  w.you = "Ann";
  EXPECT_EQ(s.Alias("Ann"), "");
  EXPECT_EQ(s.Alias("Me"), "Player 4");
}

TEST(StageNamesTest, ResetStartsNumberingAgain) {
  World w;
  w.classes = {{"Ann", "Templar"}};
  StageNames s = w.Names();
  s.SetHide(true);
  EXPECT_EQ(s.Alias("Ann"), "Templar 1");
  EXPECT_EQ(s.Alias("Bob"), "Player 1");
  EXPECT_EQ(s.Alias("Cid"), "Player 2");

  w.classes = {{"Cid", "Templar"}};
  s.Reset();
  EXPECT_TRUE(s.Hide());  // the switch stays
  EXPECT_EQ(s.Alias("Cid"), "Templar 1");
  EXPECT_EQ(s.Alias("Ann"), "Player 1");
}

TEST(StageNamesTest, AbsentLookupsAnswerNothing) {
  StageNames s = NewStageNames(nullptr, nullptr, nullptr);
  s.SetHide(true);
  EXPECT_EQ(s.Alias("Ann"), "Player 1");
  EXPECT_EQ(s.Alias("Ann's wolf"), "Player 2");  // no owner lookup: not a pet
}

}  // namespace
}  // namespace vantorel::classes
