// Installing a release, going back to the kept one, and what a new process
// does about the old one.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/file.h"
#include "core/libzip.h"
#include "core/strings.h"
#include "http/http.h"
#include "update/crypto.h"
#include "update/service.h"

namespace vantorel::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNew = "vantorel.new";
constexpr std::string_view kZip = "vantorel.new.zip";
constexpr std::string_view kStaging = "vantorel.update";
constexpr std::string_view kOld = "vantorel.old";
constexpr std::string_view kSwap = "vantorel.swap";
// The archive's entry that is the executable, in any letter case.
constexpr std::string_view kExeName = "vantorel";
constexpr core::Duration kDownloadTimeout = std::chrono::minutes(10);

bool fileExists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// removeIfThere removes a file; one that is not there is no failure.
core::Status removeIfThere(const std::string& p) {
  if (::unlink(p.c_str()) == 0 || errno == ENOENT) return {};
  return core::Fail(core::OSError("remove", p, errno));
}

void removeTree(const std::string& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

core::Status renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  const int err = errno;
  return core::Fail(core::Error(fmt::format("rename {} {}: {}", from, to, std::strerror(err)),
                                std::error_code(err, std::generic_category())));
}

// createFile opens a file for reading and writing, created or emptied,
// with exactly the mode given.
core::Result<int> createFile(const std::string& p, mode_t mode) {
  const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return core::Fail(core::OSError("open", p, errno));
  if (::fchmod(fd, mode) != 0) {
    const int err = errno;
    ::close(fd);
    return core::Fail(core::OSError("chmod", p, err));
  }
  return fd;
}

core::Status writeAll(int fd, std::string_view data, const std::string& p) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(core::OSError("write", p, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

core::Status closeFile(int fd, const std::string& p) {
  if (::close(fd) != 0) return core::Fail(core::OSError("close", p, errno));
  return {};
}

// OpenFile is a descriptor closed when it goes.
class OpenFile {
 public:
  explicit OpenFile(int fd = -1) : fd_(fd) {}
  OpenFile(OpenFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  OpenFile& operator=(OpenFile&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { reset(); }
  int get() const { return fd_; }
  // release hands the descriptor over, no longer closed here.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// FileID tells one file from another, whatever names it.
struct FileID {
  dev_t dev = 0;
  ino_t ino = 0;
};

core::Result<FileID> idOf(int fd, const std::string& p) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return core::Fail(core::OSError("stat", p, errno));
  return FileID{st.st_dev, st.st_ino};
}

// stillNames checks that the path names the file it was written as: a
// file put in its place after it was checked is never installed.
core::Status stillNames(const std::string& p, FileID id) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != id.dev || st.st_ino != id.ino) {
    return core::Fail(std::string(kChangedOnDisk));
  }
  return {};
}

// siblingURL is the address of a file beside the document at base: the
// folder of base's path joined with the name, without query or fragment.
core::Result<std::string> siblingURL(std::string_view base, std::string_view name) {
  if (base.empty()) return core::Fail("no address to download from");
  base = base.substr(0, base.find_first_of("?#"));
  size_t path_at = 0;
  if (const size_t scheme = base.find("://"); scheme != std::string_view::npos) {
    path_at = base.find('/', scheme + 3);
    if (path_at == std::string_view::npos) path_at = base.size();
  }
  const std::string_view head = base.substr(0, path_at);
  const std::string_view p = base.substr(path_at);
  const size_t slash = p.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view("/") : p.substr(0, slash + 1);
  return fmt::format("{}{}{}", head, folder, name);
}

// extract copies one archive entry into a file made with the mode, and
// gives which file it made. Every byte written is taken from `room`; the
// copy stops, failing, when more would come than is left.
core::Result<FileID> extract(zip_t* za, zip_uint64_t index, const std::string& target, mode_t mode, uint64_t& room,
                             uint64_t limit) {
  zip_file_t* zf = zip_fopen_index(za, index, 0);
  if (zf == nullptr) return core::Fail(fmt::format("zip: {}", zip_strerror(za)));
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(zf, zip_fclose);
  auto made = createFile(target, mode);
  if (!made) return core::Fail(made.error());
  OpenFile fd(*made);
  char buf[65536];
  while (true) {
    const zip_int64_t n = zip_fread(zf, buf, sizeof buf);
    if (n < 0) return core::Fail(fmt::format("zip: {}", zip_file_strerror(zf)));
    if (n == 0) break;
    if (static_cast<uint64_t>(n) > room) {
      return core::Fail(fmt::format("the download unpacks to more than {} MiB; not installing it", limit >> 20));
    }
    room -= static_cast<uint64_t>(n);
    if (auto st = writeAll(fd.get(), std::string_view(buf, static_cast<size_t>(n)), target); !st) {
      return core::Fail(st.error());
    }
  }
  auto id = idOf(fd.get(), target);
  if (!id) return id;
  if (auto st = closeFile(fd.release(), target); !st) return core::Fail(st.error());
  return id;
}

// lastElement is the file name an archive entry lands under: its last
// name element, with "\" read as a folder separator; empty for a name
// that must not be written ("", "." and "..").
std::string lastElement(std::string_view entry) {
  std::string name = core::ReplaceAll(entry, "\\", "/");
  while (!name.empty() && name.back() == '/') name.pop_back();
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name == "." || name == "..") return "";
  return name;
}

}  // namespace

core::Status Updater::retry(const std::function<core::Status()>& step) {
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    auto st = step();
    if (st) return st;
    if (std::chrono::steady_clock::now() - start >= opts_.RetryFor) return st;
    std::this_thread::sleep_for(opts_.RetryEvery);
  }
}

core::Status Updater::swap(const std::string& target, const std::string& replacement, const std::string& aside) {
  if (auto st = retry([&] { return removeIfThere(aside); }); !st) return st;
  if (auto st = retry([&] { return renameFile(target, aside); }); !st) return st;
  if (auto st = retry([&] { return renameFile(replacement, target); }); !st) {
    // The running executable must not be left without its name.
    (void)retry([&] { return renameFile(aside, target); });
    return st;
  }
  return {};
}

core::Result<int> Updater::download(std::stop_token stop, const std::string& file, const std::string& sha256,
                                    int64_t size, const std::string& dest) {
  std::string base;
  {
    std::lock_guard lock(mu_);
    base = from_;
  }
  if (base.empty()) base = urls().front();
  auto url = siblingURL(base, file);
  if (!url) return core::Fail(url.error());

  int fd = -1;
  int64_t total = 0;
  internal::Sha256 hash;
  std::optional<core::Error> createErr, writeErr;
  bool bigger = false;
  auto create = [&]() -> bool {
    auto st = retry([&]() -> core::Status {
      auto made = createFile(dest, 0755);
      if (!made) return core::Fail(made.error());
      fd = *made;
      return {};
    });
    if (!st) createErr = st.error();
    return static_cast<bool>(st);
  };

  http::Request req;
  req.url = *url;
  req.headers = {"User-Agent: Vantorel/" + current_};
  req.timeout = kDownloadTimeout;
  req.body_limit = std::numeric_limits<size_t>::max();
  req.sink = [&](std::string_view piece) {
    if (stop.stop_requested()) return false;
    if (fd < 0 && !create()) return false;
    total += static_cast<int64_t>(piece.size());
    if (total > size) {
      bigger = true;
      return false;
    }
    hash.Add(piece);
    if (auto st = writeAll(fd, piece, dest); !st) {
      writeErr = st.error();
      return false;
    }
    const double progress = static_cast<double>(total) / static_cast<double>(size);
    set([progress](update::State& s) { s.Progress = progress; });
    return true;
  };
  const http::Response res = http::Send(req);
  OpenFile written(fd);
  auto failWith = [&](core::Error e) -> core::Result<int> { return core::Fail(std::move(e)); };
  if (res.code == 0 && !res.Ok()) return failWith(core::Error("couldn't download the new version: " + res.error));
  if (res.code != 200) return failWith(core::Error("the update server answered " + res.Status()));
  if (createErr) return failWith(core::Wrap("couldn't save the new version next to Vantorel: ", *createErr));
  if (bigger) return failWith(core::Error("the download is bigger than the release says; not trusting it"));
  if (writeErr) return failWith(*writeErr);
  if (!res.Ok()) {
    const std::string why = stop.stop_requested() ? "the install was stopped" : res.error;
    return failWith(core::Error("the download stopped: " + why));
  }
  if (fd < 0) {
    if (!create()) return core::Fail(core::Wrap("couldn't save the new version next to Vantorel: ", *createErr));
    written = OpenFile(fd);
  }
  if (total != size || !core::EqualFold(hash.Hex(), sha256)) {
    return core::Fail("the download doesn't match the release (damaged or changed); not installing it");
  }
  // The file stays open: what is installed is read back from this very
  // file, never from whatever its name points at later.
  return written.release();
}

namespace internal {

bool OwnFile(std::string_view name) {
  static constexpr std::string_view kOwn[] = {
      "config.json",       "vantorel.log",     "vantorel.old.log",       kOld,
      kNew,                kSwap,              kZip,                     kStaging,
      "data",              "timelines",        "timelines-history",      "triggers.json",
      "triggers-converted.txt", "trigger_inbox.json", "census_cache.json",
  };
  return std::any_of(std::begin(kOwn), std::end(kOwn), [&](std::string_view own) { return core::EqualFold(name, own); });
}

core::Result<Unpacked> Unpack(int archive, const std::string& exe, const std::string& staging, uint64_t limit) {
  core::SettleLibzip();
  // The archive reads its own copy of the descriptor, from the start.
  const int own = ::fcntl(archive, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return core::Fail(core::OSError("dup", "the download", errno));
  if (::lseek(own, 0, SEEK_SET) < 0) {
    const int err = errno;
    ::close(own);
    return core::Fail(core::OSError("seek", "the download", err));
  }
  int code = 0;
  zip_t* za = zip_fdopen(own, ZIP_RDONLY, &code);
  if (za == nullptr) {
    ::close(own);
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    const std::string why = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return core::Fail(fmt::format("the download isn't a zip: {}", why));
  }
  std::unique_ptr<zip_t, void (*)(zip_t*)> closer(za, zip_discard);
  std::error_code ec;
  fs::remove_all(staging, ec);
  if (ec) return core::Fail(core::OSError("remove", staging, ec));
  if (auto st = core::MakeDirs(staging); !st) return core::Fail(st.error());
  ::chmod(staging.c_str(), 0755);

  // The names are looked at before anything is written, so that a refused
  // archive leaves nothing.
  struct Entry {
    zip_uint64_t index;
    std::string name;
    bool exe;
  };
  std::vector<Entry> entries;
  bool gotExe = false;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (raw == nullptr) continue;
    const std::string_view entry = raw;
    if (core::HasSuffix(entry, "/")) continue;  // a folder
    // Only the last name element counts, so that no entry can reach
    // outside the program's folder.
    std::string name = lastElement(entry);
    if (name.empty()) continue;
    const bool isExe = core::EqualFold(name, kExeName);
    // The settings, the logs and the copies an update keeps are the
    // program's, never the release's.
    if (!isExe && OwnFile(name)) {
      return core::Fail(fmt::format("the download would replace {}, which Vantorel keeps for itself; not installing it",
                                    core::Quote(name)));
    }
    gotExe = gotExe || isExe;
    entries.push_back({static_cast<zip_uint64_t>(i), std::move(name), isExe});
  }
  if (!gotExe) return core::Fail("the download has no vantorel in it");

  Unpacked out;
  uint64_t room = limit;
  for (const Entry& e : entries) {
    if (e.exe) {
      auto id = extract(za, e.index, exe, 0755, room, limit);
      if (!id) return core::Fail(id.error());
      out.ExeDevice = static_cast<uint64_t>(id->dev);
      out.ExeInode = static_cast<uint64_t>(id->ino);
      continue;
    }
    if (auto id = extract(za, e.index, (fs::path(staging) / e.name).string(), 0644, room, limit); !id) {
      return core::Fail(id.error());
    }
    if (std::find(out.Others.begin(), out.Others.end(), e.name) == out.Others.end()) out.Others.push_back(e.name);
  }
  return out;
}

}  // namespace internal

core::Status Updater::installFrom(std::stop_token stop, const Manifest& m) {
  const std::string fresh = path(kNew), zip = path(kZip), staging = path(kStaging), old = path(kOld);
  std::vector<std::string> others;
  FileID exeID;
  if (!m.Zip.empty()) {
    auto got = download(stop, m.Zip, m.ZipSHA256, m.ZipSize, zip);
    core::Result<internal::Unpacked> list = core::Fail("");
    if (!got) {
      list = core::Fail(got.error());
    } else {
      // Unpacked from the file that was hashed; a file put in its place
      // meanwhile says something is tampering with the folder.
      OpenFile archive(*got);
      auto id = idOf(archive.get(), zip);
      list = !id ? core::Fail(id.error()) : internal::Unpack(archive.get(), fresh, staging, opts_.MaxUnpacked);
      if (list && id) {
        if (auto st = stillNames(zip, *id); !st) list = core::Fail(st.error());
      }
    }
    (void)removeIfThere(zip);
    if (!list) {
      (void)removeIfThere(fresh);
      removeTree(staging);
      return core::Fail(list.error());
    }
    others = std::move(list->Others);
    exeID = FileID{static_cast<dev_t>(list->ExeDevice), static_cast<ino_t>(list->ExeInode)};
  } else {
    auto got = download(stop, m.File, m.SHA256, m.Size, fresh);
    core::Result<FileID> id = core::Fail("");
    if (!got) {
      id = core::Fail(got.error());
    } else {
      OpenFile exe(*got);
      id = idOf(exe.get(), fresh);
      if (id) {
        if (auto st = closeFile(exe.release(), fresh); !st) id = core::Fail(st.error());
      }
    }
    if (!id) {
      (void)removeIfThere(fresh);
      return core::Fail(id.error());
    }
    exeID = *id;
  }

  // The new executable must still be the file written above.
  if (auto st = stillNames(fresh, exeID); !st) {
    (void)removeIfThere(fresh);
    removeTree(staging);
    return st;
  }
  if (auto st = swap(exe_, fresh, old); !st) {
    (void)removeIfThere(fresh);
    removeTree(staging);
    return core::Fail(core::Wrap("couldn't put the new version in place: ", st.error()));
  }
  for (const std::string& name : others) {
    const std::string from = (fs::path(staging) / name).string();
    const std::string to = path(name);
    if (auto st = retry([&] { return renameFile(from, to); }); !st) {
      // Half an install is a mixed version: the old executable goes back
      // and the install fails, with no restart.
      (void)retry([&] { return renameFile(old, exe_); });
      removeTree(staging);
      return core::Fail(fmt::format("couldn't put {} in place: {}", name, st.error().message()));
    }
  }
  removeTree(staging);

  {
    std::lock_guard lock(mu_);
    settings_.Previous = current_;
    settings_.Skip.clear();
  }
  save();
  const std::string message = fmt::format("Installed {}. Restarting…", m.Version);
  set([&](update::State& s) { s.Message = message; });
  if (hooks_.Restart) {
    if (auto st = hooks_.Restart(exe_); !st) {
      return core::Fail(core::Wrap("installed, but couldn't restart; start Vantorel again: ", st.error()));
    }
  }
  return {};
}

core::Status Updater::Install(std::stop_token stop) {
  if (inCombat()) {
    set([](update::State& s) { s.Error = std::string(kInFight); });
    return core::Fail(std::string(kInFight));
  }
  std::optional<Manifest> latest;
  bool installing = false, goingBack = false;
  {
    std::lock_guard lock(mu_);
    latest = state_.Latest;
    installing = state_.Installing;
    goingBack = goingBack_;
    if (latest && !installing && !goingBack) {
      state_.Installing = true;
      state_.Progress = 0;
      state_.Error.clear();
      state_.Message.clear();
    }
  }
  if (!latest) return core::Fail("no newer version to install");
  if (installing) return {};
  if (goingBack) return core::Fail(std::string(kBusy));
  changed();
  auto st = installFrom(stop, *latest);
  if (!st) {
    opts_.Log.Error(fmt::format("[Update] installing {}: {}", latest->Version, st.error().message()));
    set([&](update::State& s) {
      s.Installing = false;
      s.Error = st.error().message();
    });
  }
  return st;
}

core::Status Updater::GoBack() {
  if (inCombat()) return core::Fail(std::string(kInFight));
  const std::string old = path(kOld), aside = path(kSwap);
  {
    std::lock_guard lock(mu_);
    // Overlapping renames of the executable could leave none at all.
    if (state_.Installing || goingBack_) return core::Fail(std::string(kBusy));
    if (settings_.Previous.empty() || !fileExists(old)) {
      return core::Fail("there's no previous version to go back to");
    }
    goingBack_ = true;
  }
  auto fail = [this](core::Error e) -> core::Status {
    std::lock_guard lock(mu_);
    goingBack_ = false;
    return core::Fail(std::move(e));
  };
  if (auto st = swap(exe_, old, aside); !st) {
    return fail(core::Wrap("couldn't put the previous version back: ", st.error()));
  }
  if (auto st = renameFile(aside, old); !st) return fail(st.error());
  {
    std::lock_guard lock(mu_);
    settings_.Previous = current_;
    settings_.Skip = current_;
  }
  save();
  if (hooks_.Restart) {
    if (auto st = hooks_.Restart(exe_); !st) return fail(st.error());
    // The process ends soon; the busy state stays so that nothing swaps
    // the executables again meanwhile.
    return {};
  }
  std::lock_guard lock(mu_);
  goingBack_ = false;
  return {};
}

void Updater::Cleanup() {
  (void)removeIfThere(path(kNew));
  (void)removeIfThere(path(kSwap));
  (void)removeIfThere(path(kZip));
  removeTree(path(kStaging));
}

bool Alive(pid_t pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool WaitForExit(pid_t pid, core::Duration limit) {
  if (pid <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto msLeft = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
  };
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    int rc = 0;
    while ((rc = ::poll(&p, 1, msLeft())) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return rc > 0;
  }
  if (errno == ESRCH) return true;  // it has ended already
  // Without pidfd (an old kernel) the process is asked after now and then.
  while (Alive(pid) && msLeft() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return !Alive(pid);
}

}  // namespace vantorel::update
