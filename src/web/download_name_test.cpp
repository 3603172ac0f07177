/*
 * Compares download names and header values with whole expected strings, so a change in replacing,
 * trimming or encoding shows at once.
 */
#include "web/download_name.h"

#include <gtest/gtest.h>

#include <ctime>

namespace vantorel::web {
namespace {

// Builds the time from local fields, as the name shows local time, so the expected text holds in
// every time zone. An isdst of -1 lets mktime work out daylight saving.
core::Time at(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return core::Time::FromUnix(static_cast<int64_t>(std::mktime(&tm)));
}

TEST(LogFileName, ReplacesReservedCharactersAndAddsTheStart) {
  struct Case {
    const char* title;
    core::Time start;
    const char* want;
  };
  // In the third row the tab becomes "_" before trimming, so only the blank after it goes.
  const Case cases[] = {
      {"Compare Boss: Phase 1", at(2024, 3, 7, 21, 4), "Compare Boss_ Phase 1 2024-03-07 2104.txt"},
      {"a\\b/c*d?e\"f<g>h|i", core::Time{}, "a_b_c_d_e_f_g_h_i.txt"},
      {"  line\r\nbreak\t ", core::Time{}, "line__break_.txt"},
      {"Caf\xC3\xA9", core::Time{}, "Caf\xC3\xA9.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(logFileName(c.title, c.start), c.want) << c.title;
}

TEST(AttachmentHeader, GivesAnAsciiFallbackAndTheEncodedName) {
  EXPECT_EQ(attachmentHeader("Compare Boss_ Phase 1 2024-03-07 2104.csv"),
            "attachment; filename=\"Compare Boss_ Phase 1 2024-03-07 2104.csv\"; "
            "filename*=UTF-8''Compare%20Boss_%20Phase%201%202024-03-07%202104.csv");
  // A title with an accent and a line break stays on one header line.
  const std::string h = attachmentHeader(logFileName("Caf\xC3\xA9\nNight", core::Time{}));
  // The two underscores differ in origin: one stands for "é", the other replaced the line break in
  // logFileName.
  EXPECT_EQ(h, "attachment; filename=\"Caf__Night.txt\"; filename*=UTF-8''Caf%C3%A9_Night.txt");
  EXPECT_EQ(attachmentHeader("a\"b\\c\r\nd"), "attachment; filename=\"a_b_c__d\"; filename*=UTF-8''a%22b%5Cc%0D%0Ad");
}

}  // namespace
}  // namespace vantorel::web
