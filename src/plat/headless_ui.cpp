#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "plat/headless.h"
#include "plat/memory.h"

namespace vantorel::plat {

namespace {

namespace fs = std::filesystem;

// So many numbered pictures a window keeps; later ones replace one file.
constexpr int kNumberedFrames = 500;
// Without a dump nobody sees a picture: a window that changes often (the
// main window at every fight of a log read at once) is painted at most
// this often, as it is then.
constexpr std::chrono::milliseconds kUnseenPaintSpacing(500);

class HeadlessUi final : public MemoryUi {
 public:
  explicit HeadlessUi(std::string dump) : dump_(std::move(dump)) {
    if (dump_.empty()) return;
    std::error_code ec;
    fs::create_directories(dump_, ec);
    trace_ = std::fopen((fs::path(dump_) / "trace.txt").c_str(), "ae");
  }
  ~HeadlessUi() override {
    if (trace_ != nullptr) std::fclose(trace_);
  }
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  std::string_view Name() const override { return "headless"; }

 protected:
  Clock::duration PaintSpacing() const override {
    return dump_.empty() ? Clock::duration(kUnseenPaintSpacing) : Clock::duration::zero();
  }

  void Note(const std::string& line) override {
    if (trace_ == nullptr) return;
    std::lock_guard lock(traceMu_);
    fmt::print(trace_, "{}\n", line);
    std::fflush(trace_);
  }

  void Painted(WindowId id, const MemoryWindow& w) override {
    if (dump_.empty() || w.Frame.Empty()) return;
    // A window with controls or a menu bar is kept with them drawn in.
    const image::Image composite = Composite(id);
    const image::Image& picture = composite.Empty() ? w.Frame : composite;
    const std::string file =
        w.Frames > kNumberedFrames ? fmt::format("{}-{}-last.png", w.Spec.Class, id)
                                   : fmt::format("{}-{}-{}.png", w.Spec.Class, id, w.Frames);
    const auto written = image::WritePNG(picture, (fs::path(dump_) / file).string());
    Note(written ? fmt::format("frame {} {}", id, file)
                 : fmt::format("frame {} not written: {}", id, written.error().message()));
  }

 private:
  std::string dump_;
  std::mutex traceMu_;
  std::FILE* trace_ = nullptr;
};

}  // namespace

std::unique_ptr<Ui> NewHeadlessUi(std::string_view dump) { return std::make_unique<HeadlessUi>(std::string(dump)); }

}  // namespace vantorel::plat
