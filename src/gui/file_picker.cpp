#include "gui/file_picker.h"

#include <future>
#include <utility>

#include "gui/links.h"

namespace vantorel::gui {

namespace {
// A file pick asked for, or still open, when the GUI loop ends.
constexpr const char* kPickEnding = "couldn't open the file dialog: the program is ending";
}  // namespace

// Wait is one pick's answer: given once, by the dialog or, when the GUI
// loop ends first, by the loop's end.
struct FilePicker::Wait {
  std::mutex mu;
  bool given = false;
  std::promise<plat::PickAnswer> answer;

  void Put(plat::PickAnswer a) {
    std::lock_guard lock(mu);
    if (given) return;
    given = true;
    answer.set_value(std::move(a));
  }
};

FilePicker::FilePicker(plat::Ui& ui) : ui_(ui) {}

FilePicker::~FilePicker() = default;

core::Result<std::string> FilePicker::Pick(const PickOptions& options) {
  std::unique_lock dialog(dialogMu_, std::try_to_lock);
  if (!dialog.owns_lock()) return core::Fail("a file dialog is already open: look for it on the taskbar");
  auto wait = std::make_shared<Wait>();
  auto future = wait->answer.get_future();
  {
    std::lock_guard lock(mu_);
    if (ended_) return core::Fail(kPickEnding);
    waiting_ = wait;
  }
  plat::Ui* ui = &ui_;
  plat::FileDialogSpec spec{.Title = options.Title, .StartDir = options.StartDir, .Folder = options.Folder};
  if (!options.Folder) spec.Types = options.Types;
  // The desktop's dialogs belong to the GUI thread; this thread waits.
  const bool posted = ui->Invoke([ui, spec, wait]() mutable {
    spec.OverForeground = IsDashboardTitle(ui->ForegroundTitle());
    ui->PickFile(spec, [wait](plat::PickAnswer a) { wait->Put(std::move(a)); });
  });
  if (!posted) wait->Put(core::Fail(kPickEnding));
  plat::PickAnswer got = future.get();
  std::lock_guard lock(mu_);
  if (waiting_ == wait) waiting_.reset();
  return got;
}

void FilePicker::End() {
  std::lock_guard lock(mu_);
  ended_ = true;
  // A pick still waiting never gets the dialog's answer now.
  if (waiting_ != nullptr) waiting_->Put(core::Fail(kPickEnding));
}

}  // namespace vantorel::gui
