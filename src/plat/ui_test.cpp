/*
 * Checks the window layer on its in-memory backends, and its free functions, without a desktop.
 * Handlers defined here receive the events: Recorder turns messages, commands and timers into
 * lines of text, and tests compare these, the fake's call log or the headless trace with what they
 * expect. Run returns only after Quit, so a test that runs a loop has a handler, a callback or
 * another thread call it. What another thread may touch is kept under a mutex, while the opener
 * tests start real processes and wait, with a time limit, for a file or a promise.
 */
#include "plat/ui.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plat/testing/fakes.h"
#include "plat/headless.h"
#include "plat/memory.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace vantorel::plat {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadAll;
using testsupport::TempDir;

// A window that paints itself one colour and remembers what reached it.
class Recorder : public Handler {
 public:
  // Fills whatever size the surface has. With alpha 255 the colours are the same in straight and
  // premultiplied form, so the dump test can look for the plain 200 in the PNG.
  void OnPaint(WindowId, image::Image& s) override {
    for (int y = 0; y < s.Height(); ++y) {
      for (int x = 0; x < s.Width(); ++x) {
        uint8_t* p = s.At(x, y);
        p[0] = 200, p[1] = 10, p[2] = 20, p[3] = 255;
      }
    }
  }
  void OnUser(WindowId, uint32_t message, int64_t param) override {
    std::lock_guard lock(mu);
    got.push_back("user " + std::to_string(message) + " " + std::to_string(param));
  }
  // The notification is left out of the line; the controls test overrides this method and appends
  // it to the line just written.
  void OnCommand(WindowId, uint32_t id, CommandSource source, Notification) override {
    std::lock_guard lock(mu);
    got.push_back("command " + std::to_string(id) + (source == CommandSource::kMenu ? " menu" : " control"));
  }
  void OnTimer(WindowId, uint32_t timer) override {
    std::lock_guard lock(mu);
    got.push_back("timer " + std::to_string(timer));
  }
  // Gives a copy taken under the lock, so the caller compares it without holding mu. Calling this
  // with mu already held would deadlock, as the mutex is not recursive.
  std::vector<std::string> Got() {
    std::lock_guard lock(mu);
    return got;
  }
  // Guards got. Both are open to derived handlers, which lock mu themselves to amend a line.
  std::mutex mu;
  std::vector<std::string> got;
};

// The dump test spells out these fields in its expected trace line, so a change here must be made
// there too. The quotes in the title check the trace's escaping, and leaving Caption unset is what
// makes it a "popup".
WindowSpec Bar() {
  return WindowSpec{.Class = "TestBar",
                    .Title = "Test & \"bar\"",
                    .Bounds = {10, 20, 30, 4},
                    .Layered = true,
                    .Tool = true,
                    .Topmost = true,
                    .Visible = true};
}

// The headless backend's dump: every operation in the trace, each picture
// as a PNG, posts from other threads delivered in order on the loop.
TEST(HeadlessUiTest, DumpsFramesAndTraceAndDeliversPostsInOrder) {
  TempDir dir;
  auto ui = NewHeadlessUi((dir.path() / "dump").string());
  ASSERT_TRUE(ui->Open());
  Recorder rec;
  auto id = ui->Create(Bar(), &rec);
  ASSERT_TRUE(id);
  // A single thread makes all six calls, which fixes their order. The loop is not running yet, so
  // they wait in the queue.
  std::thread poster([&] {
    for (int i = 0; i < 5; ++i) ui->Post(*id, 1045, i);
    ui->PostCommand(*id, 1014);
  });
  // Passes its events on to the shared Recorder, so that the order across both windows shows in
  // one list. Only message 1 ends the loop; the 1045 messages go to the other window.
  struct Ender : Handler {
    Ui* ui;
    Recorder* rec;
    void OnPaint(WindowId w, image::Image& s) override { rec->OnPaint(w, s); }
    void OnUser(WindowId w, uint32_t m, int64_t p) override {
      rec->OnUser(w, m, p);
      if (m == 1) ui->Quit(7);
    }
    void OnCommand(WindowId w, uint32_t c, CommandSource s, Notification n) override { rec->OnCommand(w, c, s, n); }
  } ender;
  ender.ui = ui.get();
  ender.rec = &rec;
  // A second window ends the loop when its message comes, after the rest.
  auto endId = ui->Create(WindowSpec{.Class = "TestEnd", .Bounds = {0, 0, 2, 2}}, &ender);
  ASSERT_TRUE(endId);
  // Joining first guarantees that message 1 is queued behind the poster's six. Otherwise Quit
  // could come early and the recorded list would be short.
  poster.join();
  ui->Post(*endId, 1, 0);
  EXPECT_EQ(ui->Run(), 7);

  EXPECT_EQ(rec.Got(), (std::vector<std::string>{"user 1045 0", "user 1045 1", "user 1045 2", "user 1045 3",
                                                 "user 1045 4", "command 1014 menu", "user 1 0"}));
  const std::string trace = ReadAll(dir.path() / "dump" / "trace.txt");
  EXPECT_NE(trace.find("create 1 TestBar \"Test & \\\"bar\\\"\" 10,20 30x4 popup layered tool topmost visible\n"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("frame 1 TestBar-1-1.png"), std::string::npos) << trace;
  EXPECT_NE(trace.find("quit 7\n"), std::string::npos) << trace;
  // The file name is made of the class, the window's number and the frame's number, both counted
  // from 1.
  auto frame = image::ReadPNG((dir.path() / "dump" / "TestBar-1-1.png").string());
  ASSERT_TRUE(frame) << frame.error().message();
  ASSERT_EQ(frame->Width(), 30);
  ASSERT_EQ(frame->Height(), 4);
  // The picture is 30x4, so (29, 3) is its last pixel: finding the colour there shows that the
  // painting reached the far corner.
  EXPECT_EQ(frame->At(29, 3)[0], 200);
  // A hidden window paints nothing; a window of no size writes no file.
  EXPECT_FALSE(fs::exists(dir.path() / "dump" / "TestEnd-2-1.png"));
}

// Timers repeat until killed; a post after the loop ended is refused.
TEST(MemoryUiTest, TimersRepeatAndTheEndedLoopTakesNothing) {
  FakeUi ui;
  struct Ticks : Handler {
    Ui* ui = nullptr;
    int n = 0;
    void OnTimer(WindowId w, uint32_t t) override {
      EXPECT_EQ(t, 3u);
      // The third tick kills the timer before ending the loop, so the count checked after Run is
      // exactly 3.
      if (++n == 3) {
        ui->KillTimer(w, t);
        ui->Quit(0);
      }
    }
  } ticks;
  ticks.ui = &ui;
  auto id = ui.Create(WindowSpec{.Class = "T", .Bounds = {0, 0, 5, 5}}, &ticks);
  ASSERT_TRUE(id);
  ui.SetTimer(*id, 3, std::chrono::milliseconds(1));
  EXPECT_EQ(ui.Run(), 0);
  EXPECT_EQ(ticks.n, 3);
  EXPECT_FALSE(ui.Inject([] {}));
  EXPECT_FALSE(ui.Post(12345, 1, 1));
}

TEST(MemoryUiTest, ShowModesAndRaise) {
  FakeUi ui;
  // These windows need no handler: the test reads only their state and the call log, and never
  // runs the loop.
  auto a = ui.Create(WindowSpec{.Class = "A", .Title = "first", .Bounds = {0, 0, 5, 5}}, nullptr);
  auto b = ui.Create(WindowSpec{.Class = "B", .Title = "second", .Bounds = {0, 0, 5, 5}}, nullptr);
  ASSERT_TRUE(a && b);
  struct Case {
    ShowMode mode;
    bool visible, minimised;
  };
  // The cases run in order on one window, each starting from the state the last one left. A
  // minimised window still counts as visible; kRestore clears the minimised mark that kMinimize
  // set just before.
  for (const Case& c : {Case{ShowMode::kShowNoActivate, true, false}, Case{ShowMode::kMinimize, true, true},
                        Case{ShowMode::kRestore, true, false}, Case{ShowMode::kHide, false, false},
                        Case{ShowMode::kShow, true, false}}) {
    ui.Show(*a, c.mode);
    auto w = ui.Window(*a);
    EXPECT_EQ(w->Visible, c.visible) << ShowModeName(c.mode);
    EXPECT_EQ(w->Minimised, c.minimised) << ShowModeName(c.mode);
  }
  ui.Raise(*b);
  EXPECT_EQ(ui.ForegroundTitle(), "");  // the fake answers what it was told
  EXPECT_TRUE(FakeUi::Has(ui.Calls(), "raise 2 B"));
  EXPECT_EQ(ui.Find("B"), *b);
  EXPECT_EQ(ui.Find("C"), 0u);
}

image::Image onePixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  image::Image img(1, 1);
  uint8_t* p = img.At(0, 0);
  p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  return img;
}

// Copies the four channel bytes into a vector, so that a failed comparison prints the numbers.
std::vector<uint8_t> pixel(const image::Image& img, int x, int y) { return {img.At(x, y), img.At(x, y) + 4}; }

// Each case goes there and back. For 128 at alpha 128: 128 × 128 / 255 is 64.25, kept as 64; back,
// (64 × 255 + 64) / 128 is exactly 128. At alpha 0 the colour is lost for good, so black comes
// back.
TEST(PremultiplyTest, DropsTheRemainderAndComesBack) {
  struct Case {
    std::array<uint8_t, 4> straight, premultiplied, back;
  };
  const Case cases[] = {
      {{255, 128, 0, 128}, {128, 64, 0, 128}, {255, 128, 0, 128}},
      {{1, 254, 77, 255}, {1, 254, 77, 255}, {1, 254, 77, 255}},
      {{200, 100, 50, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{255, 255, 255, 1}, {1, 1, 1, 1}, {255, 255, 255, 1}},
      // 100 × 3 / 255 is 1.18: dropped to 1, which comes back as 85.
      {{100, 3, 254, 3}, {1, 0, 2, 3}, {85, 0, 170, 3}},
  };
  for (const Case& c : cases) {
    const auto& s = c.straight;
    const image::Image pre = Premultiply(onePixel(s[0], s[1], s[2], s[3]));
    EXPECT_EQ(pixel(pre, 0, 0), std::vector<uint8_t>(c.premultiplied.begin(), c.premultiplied.end()));
    EXPECT_EQ(pixel(Unpremultiply(pre), 0, 0), std::vector<uint8_t>(c.back.begin(), c.back.end()));
  }
  EXPECT_TRUE(Premultiply(image::Image()).Empty());
}

// A per-pixel-alpha update becomes the window's look: it places the window,
// is kept as given and counted, is never painted over, and the headless
// dump writes it in straight alpha. An empty picture changes nothing.
TEST(MemoryUiTest, LayeredUpdates) {
  TempDir dir;
  auto headless = NewHeadlessUi((dir.path() / "dump").string());
  FakeUi fake;
  for (Ui* ui : {headless.get(), static_cast<Ui*>(&fake)}) {
    // The cast is unchecked, so every backend put in this list must really be a MemoryUi; it is
    // needed to reach Window.
    auto& memory = static_cast<MemoryUi&>(*ui);
    Recorder rec;
    auto id = ui->Create(Bar(), &rec);
    ASSERT_TRUE(id);
    image::Image pic(3, 2);
    // Only the last pixel of the 3x2 picture is set. Its values survive premultiplying and the way
    // back without loss, which is why the frame can be compared with pic for equality below.
    std::copy_n(std::array<uint8_t, 4>{255, 128, 0, 128}.begin(), 4, pic.At(2, 1));
    ui->UpdateLayered(*id, Point{40, 50}, Premultiply(pic));
    // Neither this call nor PaintNow may leave a trace: the bounds stay at 40,50, the update count
    // and the frame count stay at 1, and Recorder's colour never appears.
    ui->UpdateLayered(*id, Point{1, 1}, image::Image());
    ui->PaintNow(*id);
    auto w = memory.Window(*id);
    EXPECT_EQ(w->Bounds, (Rect{40, 50, 3, 2}));
    EXPECT_EQ(w->LayeredUpdates, 1);
    EXPECT_EQ(pixel(w->Layered, 2, 1), (std::vector<uint8_t>{128, 64, 0, 128}));
    EXPECT_EQ(w->Frames, 1);
    EXPECT_EQ(w->Frame, pic);
    // A hidden window keeps the picture but shows nothing.
    ui->Show(*id, ShowMode::kHide);
    // This update is counted but makes no frame, hence no second PNG in the dump at the end.
    ui->UpdateLayered(*id, Point{40, 50}, Premultiply(pic));
    w = memory.Window(*id);
    EXPECT_EQ(w->LayeredUpdates, 2);
    EXPECT_EQ(w->Frames, 1);
  }
  EXPECT_TRUE(FakeUi::Has(fake.Calls(), "layered 1 TestBar 40,50 3x2"));
  auto frame = image::ReadPNG((dir.path() / "dump" / "TestBar-1-1.png").string());
  ASSERT_TRUE(frame) << frame.error().message();
  EXPECT_EQ(pixel(*frame, 2, 1), (std::vector<uint8_t>{255, 128, 0, 128}));
  EXPECT_FALSE(fs::exists(dir.path() / "dump" / "TestBar-1-2.png"));
}

// Controls: a check box never ticks itself, a disabled control takes no
// click, a drop-down tells the user's choice but not the program's.
TEST(MemoryUiTest, ControlsAndTheirEvents) {
  FakeUi ui;
  struct Quitter : Recorder {
    Ui* ui = nullptr;
    // Any posted message ends the loop. The test posts one after its clicks, so their commands are
    // delivered first.
    void OnUser(WindowId, uint32_t, int64_t) override { ui->Quit(0); }
    void OnCommand(WindowId w, uint32_t id, CommandSource s, Notification n) override {
      Recorder::OnCommand(w, id, s, n);
      // Recorder::OnCommand has released mu by now, so it can be locked again. Commands come on
      // the loop's thread alone, so the last line is still the one just added.
      std::lock_guard lock(mu);
      got.back() += n == Notification::kClicked ? " clicked" : " selection";
    }
  } rec;
  rec.ui = &ui;
  auto id = ui.Create(WindowSpec{.Class = "W", .Bounds = {0, 0, 100, 100}, .Caption = true}, &rec);
  ASSERT_TRUE(id);
  ui.AddControl(*id, ControlSpec{ControlKind::kCheckBox, 1002, {24, 5, 16, 26}, ""});
  ui.AddControl(*id, ControlSpec{ControlKind::kButton, 1017, {150, 5, 90, 26}, "Test"});
  ui.AddControl(*id, ControlSpec{ControlKind::kDropDown, 1031, {150, 40, 160, 240}, ""});
  ui.SetItems(*id, 1031, {"Bars", "Rings"});
  // This is the program's choice and must leave no line in the record, unlike ChooseItem below,
  // which stands for the user's.
  ui.SelectItem(*id, 1031, 1);
  ui.EnableControl(*id, 1017, false);
  ui.ClickControl(*id, 1002);
  ui.ClickControl(*id, 1017);
  ui.ChooseItem(*id, 1031, 0);
  ui.Post(*id, 1, 0);
  ui.Run();
  // Two lines from three user actions: the click on the disabled button 1017 is missing.
  EXPECT_EQ(rec.Got(), (std::vector<std::string>{"command 1002 control clicked", "command 1031 control selection"}));
  EXPECT_FALSE(ui.Control(*id, 1002)->Checked);
  ui.SetChecked(*id, 1002, true);
  EXPECT_TRUE(ui.Control(*id, 1002)->Checked);
  EXPECT_EQ(ui.SelectedItem(*id, 1031), 0);
  ui.SetItems(*id, 1031, {"A"});
  EXPECT_EQ(ui.SelectedItem(*id, 1031), -1);
  EXPECT_FALSE(ui.Control(*id, 9999));
}

// Menus: submenus come back as a tree, clearing drops them, a tracked
// menu is kept as it was and its scripted choice reaches the owner.
TEST(MemoryUiTest, MenusAndTracking) {
  FakeUi ui;
  struct Quitter : Recorder {
    Ui* ui = nullptr;
    void OnCommand(WindowId w, uint32_t id, CommandSource s, Notification n) override {
      Recorder::OnCommand(w, id, s, n);
      ui->Quit(0);
    }
  } rec;
  rec.ui = &ui;
  auto id = ui.Create(WindowSpec{.Class = "W", .Bounds = {0, 0, 100, 100}, .Caption = true, .MenuBar = true}, &rec);
  ASSERT_TRUE(id);
  // The creation order matters: file is the second menu made, and the call log names it by that
  // number in "track-menu 2 1 5,6", followed by the owner window and the point.
  const MenuId bar = ui.NewMenuBar(), file = ui.NewMenu(), sub = ui.NewMenu();
  ui.AppendItem(sub, 1002, "Show Meter", true, false);
  ui.AppendItem(file, 1001, "Open", false, false);
  ui.AppendSeparator(file);
  ui.AppendSubmenu(file, sub, "Meter");
  ui.AppendSubmenu(bar, file, "&File");
  ui.SetMenuBar(*id, bar);
  EXPECT_EQ(ui.MenuBarOf(*id), bar);
  using K = MenuEntry::Kind;
  const MenuEntry meter{K::kSubmenu, 0, "Meter", false, false, {{K::kCommand, 1002, "Show Meter", true, false, {}}}};
  EXPECT_EQ(ui.Menu(file), (std::vector<MenuEntry>{{K::kCommand, 1001, "Open", false, false, {}},
                                                   {K::kSeparator, 0, "", false, false, {}},
                                                   meter}));
  // The choice is set beforehand because nobody is there to click while TrackMenu runs. The
  // command is queued and reaches the handler only in Run, even though the menu is cleared in
  // between.
  ui.ChooseInNextMenu(1001);
  ui.TrackMenu(file, *id, {5, 6});
  ui.ClearMenu(file);
  EXPECT_TRUE(ui.Menu(file).empty());
  EXPECT_TRUE(ui.Menu(sub).empty());  // gone with the menu that held it
  // The three entries are Open, the separator and Meter, kept from the moment of tracking although
  // the menu itself is empty by now.
  EXPECT_EQ(ui.LastTracked().size(), 3u);
  ui.Run();
  EXPECT_EQ(rec.Got(), (std::vector<std::string>{"command 1001 menu"}));
  EXPECT_TRUE(FakeUi::Has(ui.Calls(), "track-menu 2 1 5,6"));
}

// Without a dump nobody sees the pictures: the invalidations of a window
// painted a moment ago come together in one later paint, which shows the
// window's last state.
TEST(HeadlessUiTest, WithoutADumpPaintsOnceForManyChangesAndShowsTheLast) {
  struct Counter : Handler {
    std::mutex mu;
    std::condition_variable cv;
    // shown starts at -1, a value never set as state, so waiting for 0 really waits for the first
    // paint.
    int state = 0, shown = -1, paints = 0;
    void OnPaint(WindowId, image::Image&) override {
      std::lock_guard lock(mu);
      shown = state;
      ++paints;
      cv.notify_all();
    }
    void Set(int v) {
      std::lock_guard lock(mu);
      state = v;
    }
    // The time limit turns a paint that never comes into a failed check instead of a hang.
    bool WaitShown(int v) {
      std::unique_lock lock(mu);
      return cv.wait_for(lock, std::chrono::seconds(30), [&] { return shown == v; });
    }
  } counter;
  auto ui = NewHeadlessUi();
  ASSERT_TRUE(ui->Open());
  auto id = ui->Create(WindowSpec{.Class = "TestMain", .Bounds = {0, 0, 4, 4}, .Visible = true}, &counter);
  ASSERT_TRUE(id);
  std::thread loop([&] { ui->Run(); });
  ASSERT_TRUE(counter.WaitShown(0));
  for (int i = 1; i <= 20; ++i) {
    // The state is set before the invalidation, so the paint that answers it sees this value or a
    // later one. The other way round, the last paint could show 19 and the wait would run out.
    counter.Set(i);
    ui->Invalidate(*id);
  }
  EXPECT_TRUE(counter.WaitShown(20));
  ui->Quit(0);
  loop.join();
  // One paint showed 0 and one covered all twenty changes. After the join no paint can run, so the
  // count is read without the lock.
  EXPECT_EQ(counter.paints, 2);
}

// The headless backend has no file dialog; the fake's stays open until
// the test answers it.
TEST(MemoryUiTest, FileDialogs) {
  auto headless = NewHeadlessUi();
  EXPECT_FALSE(headless->HasFileDialog());
  FakeUi ui;
  ui.WithFileDialog();
  EXPECT_TRUE(ui.HasFileDialog());
  std::vector<std::string> got;
  // Ends the fake's loop only when the second answer arrives, so the headless answer must already
  // be in got by then.
  auto record = [&](PickAnswer a) {
    got.push_back(a ? "path " + *a : "error " + a.error().message());
    if (got.size() == 2) ui.Quit(0);
  };
  ui.PickFile(FileDialogSpec{.Title = "Choose", .StartDir = "/tmp", .Folder = true}, record);
  EXPECT_TRUE(ui.DialogOpen());
  EXPECT_TRUE(FakeUi::Has(ui.Calls(), "pick-file \"Choose\" start=\"/tmp\" folder=true types=0 over=false"));
  EXPECT_TRUE(ui.AnswerDialog(std::string("/tmp/x")));
  // A dialog takes one answer; with it given, there is none left to answer.
  EXPECT_FALSE(ui.AnswerDialog(std::string("again")));
  headless->PickFile(FileDialogSpec{}, [&](PickAnswer a) {
    got.push_back(a ? "path " + *a : "error " + a.error().message());
    headless->Quit(0);
  });
  // The headless loop has to run first. The fake's answer is still queued, and when its own loop
  // delivers it, it is the second entry and triggers Quit; in the other order that loop would not
  // end.
  headless->Run();
  ui.Run();
  EXPECT_EQ(got, (std::vector<std::string>{"error this copy has no file dialog", "path /tmp/x"}));
}

TEST(ChooseUiTest, PicksTheBackend) {
  int tried = 0;
  UiMaker failing = [&]() -> core::Result<std::unique_ptr<Ui>> {
    ++tried;
    return core::Fail("cannot open display \"\"");
  };
  struct Case {
    std::string forced;
    bool withX11;
    std::string want;  // a backend name, or the error
  };
  for (const Case& c : {Case{"headless", true, "headless"}, Case{"", true, "headless"}, Case{"", false, "headless"},
                        Case{"x11", true, "cannot open display \"\""},
                        Case{"x11", false, "this build has no x11 window backend"},
                        Case{"wayland", true, "unknown window backend \"wayland\""}}) {
    // An empty UiMaker tests as false in ChooseUi, which is how a build without x11 looks to it.
    auto ui = ChooseUi(c.forced, c.withX11 ? failing : UiMaker{}, "");
    if (ui) {
      EXPECT_EQ((*ui)->Name(), c.want) << c.forced;
    } else {
      EXPECT_EQ(ui.error().message(), c.want) << c.forced;
    }
  }
  // The two tries are the empty choice and the forced "x11", each with a maker. "wayland" is
  // refused before the maker is asked.
  EXPECT_EQ(tried, 2);  // the default tries x11 first; headless never does
}

TEST(ValidTextTest, RefusesNulAndBrokenUTF8) {
  EXPECT_TRUE(ValidText("Vantorel - Live: Ærin"));
  EXPECT_TRUE(ValidText(""));
  // The length is given because a plain C string would end at the NUL and only "a" would be
  // tested.
  EXPECT_FALSE(ValidText(std::string("a\0b", 3)));
  EXPECT_FALSE(ValidText("\xff"));
}

// The opener gets the target as its one argument, however it is made.
TEST(OpenWithShellTest, RunsTheOpenerWithOneArgument) {
  TempDir dir;
  const fs::path out = dir.path() / "args";
  const fs::path opener = dir.path() / "opener";
  {
    // The inner scope closes the script before it is started: its text must be written out, and
    // Linux refuses to execute a file still open for writing. The script itself writes to a .tmp
    // name and renames it, so the polling below never sees a half-written file. Streaming a path
    // puts it in quotes, which the shell takes as well.
    std::ofstream f(opener);
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " << out << ".tmp\nmv " << out << ".tmp "
      << out << "\n";
  }
  ::chmod(opener.c_str(), 0755);
  // Holds a space, quotes, an ampersand and a command substitution. Had a shell read it, it would
  // be split, or a file "pwned" would appear in the working folder; one bracketed line shows it
  // arrived whole.
  const std::string target = "http://localhost:7182/x?a=1&b=$(touch pwned) 'q'";
  ASSERT_TRUE(OpenWithShell(target, opener.string()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling for the file, not a fixed wait
  }
  EXPECT_EQ(ReadAll(out), "[" + target + "]\n");
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_EQ(OpenWithShell("x", (dir.path() / "none").string()).error().message(),
            (dir.path() / "none").string() + " not found");
}

// An opener that finds nothing to open the target with (xdg-open ends
// with 3 or 4 then) has its code handed on.
TEST(OpenWithShellTest, TellsWhenTheOpenerFoundNothing) {
  TempDir dir;
  for (const int code : {3, 4}) {
    const fs::path opener = dir.path() / ("opener" + std::to_string(code));
    {
      std::ofstream f(opener);
      f << "#!/bin/sh\nexit " << code << "\n";
    }
    ::chmod(opener.c_str(), 0755);
    // The callback is stored in a std::function, which must be copyable, and a promise is not, so
    // it is shared. Sharing also keeps it alive for the reaper's thread if the test leaves early.
    auto told = std::make_shared<std::promise<int>>();
    ASSERT_TRUE(OpenWithShell("http://localhost:7182", opener.string(), [told](int c) { told->set_value(c); }));
    // The future may be fetched after the opener has ended, as the promise keeps a value set
    // earlier.
    auto got = told->get_future();
    ASSERT_EQ(got.wait_for(std::chrono::minutes(1)), std::future_status::ready) << code;
    EXPECT_EQ(got.get(), code);
  }
}

}  // namespace
}  // namespace vantorel::plat
