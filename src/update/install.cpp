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
#include <limits>
#include <mutex>
#include <thread>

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

// createFile opens a file for writing alone, created or emptied, with
// exactly the mode given.
core::Result<int> createFile(const std::string& p, mode_t mode) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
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

// extract copies one archive entry into a file made with the mode.
core::Status extract(zip_t* za, zip_uint64_t index, const std::string& target, mode_t mode) {
  zip_file_t* zf = zip_fopen_index(za, index, 0);
  if (zf == nullptr) return core::Fail(fmt::format("zip: {}", zip_strerror(za)));
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(zf, zip_fclose);
  auto fd = createFile(target, mode);
  if (!fd) return core::Fail(fd.error());
  char buf[65536];
  while (true) {
    const zip_int64_t n = zip_fread(zf, buf, sizeof buf);
    if (n < 0) {
      ::close(*fd);
      return core::Fail(fmt::format("zip: {}", zip_file_strerror(zf)));
    }
    if (n == 0) break;
    if (auto st = writeAll(*fd, std::string_view(buf, static_cast<size_t>(n)), target); !st) {
      ::close(*fd);
      return st;
    }
  }
  return closeFile(*fd, target);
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

core::Status Updater::download(std::stop_token stop, const std::string& file, const std::string& sha256,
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
  auto failWith = [&](core::Error e) -> core::Status {
    if (fd >= 0) ::close(fd);
    return core::Fail(std::move(e));
  };
  if (res.code == 0 && !res.Ok()) return failWith(core::Error("couldn't download the new version: " + res.error));
  if (res.code != 200) return failWith(core::Error("the update server answered " + res.Status()));
  if (createErr) return failWith(core::Wrap("couldn't save the new version next to Vantorel: ", *createErr));
  if (bigger) return failWith(core::Error("the download is bigger than the release says; not trusting it"));
  if (writeErr) return failWith(*writeErr);
  if (!res.Ok()) {
    const std::string why = stop.stop_requested() ? "the install was stopped" : res.error;
    return failWith(core::Error("the download stopped: " + why));
  }
  if (fd < 0 && !create()) {
    return core::Fail(core::Wrap("couldn't save the new version next to Vantorel: ", *createErr));
  }
  if (auto st = closeFile(fd, dest); !st) return st;
  if (total != size || !core::EqualFold(hash.Hex(), sha256)) {
    return core::Fail("the download doesn't match the release (damaged or changed); not installing it");
  }
  return {};
}

core::Result<std::vector<std::string>> Updater::unpack(const std::string& archive, const std::string& exe,
                                                       const std::string& staging) {
  core::SettleLibzip();
  int code = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  if (za == nullptr) {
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

  std::vector<std::string> others;
  bool gotExe = false;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (raw == nullptr) continue;
    const std::string_view entry = raw;
    if (core::HasSuffix(entry, "/")) continue;  // a folder
    // Only the last name element counts, so that no entry can reach
    // outside the program's folder.
    const std::string name = lastElement(entry);
    if (name.empty()) continue;
    if (core::EqualFold(name, kExeName)) {
      if (auto st = extract(za, static_cast<zip_uint64_t>(i), exe, 0755); !st) return core::Fail(st.error());
      gotExe = true;
      continue;
    }
    if (auto st = extract(za, static_cast<zip_uint64_t>(i), (fs::path(staging) / name).string(), 0644); !st) {
      return core::Fail(st.error());
    }
    if (std::find(others.begin(), others.end(), name) == others.end()) others.push_back(name);
  }
  if (!gotExe) return core::Fail("the download has no vantorel in it");
  return others;
}

core::Status Updater::installFrom(std::stop_token stop, const Manifest& m) {
  const std::string fresh = path(kNew), zip = path(kZip), staging = path(kStaging), old = path(kOld);
  std::vector<std::string> others;
  if (!m.Zip.empty()) {
    auto st = download(stop, m.Zip, m.ZipSHA256, m.ZipSize, zip);
    core::Result<std::vector<std::string>> list = st ? unpack(zip, fresh, staging) : core::Fail(st.error());
    (void)removeIfThere(zip);
    if (!list) {
      (void)removeIfThere(fresh);
      removeTree(staging);
      return core::Fail(list.error());
    }
    others = std::move(*list);
  } else if (auto st = download(stop, m.File, m.SHA256, m.Size, fresh); !st) {
    (void)removeIfThere(fresh);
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
