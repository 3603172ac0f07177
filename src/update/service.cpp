/*
 * Finds newer releases and keeps the state and settings shown to the user. Beat, run by the
 * background loop or by hand, decides when to look; Check asks fetchNewest, which reads each feed
 * through fetch and picks the newest verified release, and tellOnce announces it later. State and
 * settings are shared between threads under mu_, which is not held during requests. Methods that
 * change them release the lock before calling OnChange or Save, so those hooks may call back.
 */
#include "update/service.h"

#include <condition_variable>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "core/file.h"
#include "core/strings.h"
#include "http/http.h"

namespace vantorel::update {

namespace fs = std::filesystem;

namespace {

// A release document is small; a longer answer is cut here, and then
// fails to verify.
constexpr size_t kMaxDocument = size_t{1} << 20;
// Counted from construction and again from Start.
constexpr core::Duration kFirstCheck = std::chrono::seconds(30);
// Counted from the beginning of a check, and a failed one waits as long as a good one.
constexpr core::Duration kCheckEvery = std::chrono::hours(6);
constexpr core::Duration kDocumentTimeout = std::chrono::seconds(30);

}  // namespace

// Members are initialised in the order the class declares them. dir_ reads exe_ and due_ reads
// opts_, not the moved-from parameters, so each must stay declared after the one it reads.
Updater::Updater(std::string current, std::string exe, Settings settings, Hooks hooks, Options options)
    : current_(std::move(current)),
      exe_(std::move(exe)),
      dir_(fs::path(exe_).parent_path().string()),
      hooks_(std::move(hooks)),
      opts_(std::move(options)),
      settings_(std::move(settings)),
      due_(opts_.Clock->Now() + kFirstCheck) {}

// The loop uses this object, so it is joined before any member goes. The stop request wakes a
// waiting loop and ends a check at its next piece of data.
Updater::~Updater() {
  task_.request_stop();
  if (task_.joinable()) task_.join();
}

std::unique_ptr<Updater> New(std::string_view current, std::string_view exe, Settings settings, Hooks hooks,
                             Options options) {
  return std::make_unique<Updater>(std::string(current), std::string(exe), std::move(settings), std::move(hooks),
                                   std::move(options));
}

std::string Updater::path(std::string_view name) const { return (fs::path(dir_) / name).string(); }

void Updater::changed() {
  if (hooks_.OnChange) hooks_.OnChange();
}

// The change runs under mu_, so it must not call anything that locks it again.
void Updater::set(const std::function<void(update::State&)>& change) {
  {
    std::lock_guard lock(mu_);
    change(state_);
  }
  changed();
}

void Updater::save() {
  Settings copy;
  {
    std::lock_guard lock(mu_);
    copy = settings_;
  }
  if (hooks_.Save) hooks_.Save(copy);
}

// An installed hook has the last word: its empty answer means no key, without falling back to the
// built-in one.
std::string Updater::key() {
  if (hooks_.Key) return hooks_.Key();
  return PublicKey().value_or("");
}

// A version that doesn't parse counts as a development build, which Beat checks for only when test
// releases are on.
bool Updater::isDev() const {
  auto v = ParseVersion(current_);
  return !v || v->Dev();
}

bool Updater::inCombat() { return hooks_.InCombat && hooks_.InCombat(); }

// Takes mu_ itself, so callers must not hold it. The regular feed comes first, which settles ties
// in fetchNewest.
std::vector<std::string> Updater::urls() {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  out.push_back(settings_.URL.empty() ? opts_.Site + "/releases/latest.json" : settings_.URL);
  if (settings_.Test) {
    out.push_back(settings_.TestURL.empty() ? opts_.Site + "/releases-test/latest.json" : settings_.TestURL);
  }
  return out;
}

core::Result<Manifest> Updater::fetch(std::stop_token stop, const std::string& url) {
  const std::string k = key();
  if (k.empty()) return core::Fail(std::string(kNoReleaseKey));
  http::Request req;
  req.url = url;
  req.headers = {"User-Agent: Vantorel/" + current_};
  req.timeout = kDocumentTimeout;
  req.body_limit = std::numeric_limits<size_t>::max();
  std::string body;
  bool cut = false;
  req.sink = [&](std::string_view piece) {
    if (stop.stop_requested()) return false;
    // The body never grows past the limit, so this can't wrap. With 1048000 bytes held, a piece of
    // 1000 finds room for 576; those are kept and the transfer ends.
    const size_t room = kMaxDocument - body.size();
    if (piece.size() > room) {
      body.append(piece.substr(0, room));
      cut = true;
      return false;
    }
    body.append(piece);
    return true;
  };
  const http::Response res = http::Send(req);
  // A transfer ended by the size limit is not a connection failure; it goes on to the status check
  // and Verify.
  if (!res.Ok() && !cut) {
    const std::string why = stop.stop_requested() ? "the check was stopped" : res.error;
    return core::Fail(fmt::format("couldn't reach the update server: {}", why));
  }
  if (res.code != 200) return core::Fail(fmt::format("the update server answered {}", res.Status()));
  return Verify(k, body);
}

core::Result<std::optional<Updater::Fetched>> Updater::fetchNewest(std::stop_token stop) {
  bool test = false;
  {
    std::lock_guard lock(mu_);
    test = settings_.Test;
  }
  std::optional<Fetched> best;
  std::optional<Version> bestVersion;
  std::optional<core::Error> first;
  bool fetched = false;
  for (const std::string& url : urls()) {
    auto m = fetch(stop, url);
    if (!m) {
      // Kept for the case that no feed answers; one good answer hides the other feed's failure.
      if (!first) first = m.error();
      continue;
    }
    // Set even if the release is then passed over, so the result is "nothing to offer" rather than
    // an error.
    fetched = true;
    // Verify has parsed the version already.
    const Version v = ParseVersion(m->Version).value_or(Version{});
    // A test or development build is offered only to those who asked for
    // test builds, whichever feed carries it.
    if (!v.Pre.empty() && !test) continue;
    // Only a strictly newer release replaces the best: if both feeds carry 1.5.0, the regular one
    // stays.
    if (!best || v.Newer(*bestVersion)) {
      best = Fetched{std::move(*m), url};
      bestVersion = v;
    }
  }
  if (fetched) return best;
  return core::Fail(first.value_or(core::Error("no release address")));
}

core::Status Updater::Check(std::stop_token stop) {
  set([](update::State& s) {
    s.Checking = true;
    s.Error.clear();
    s.Message.clear();
  });
  auto found = fetchNewest(stop);
  const core::Time now = opts_.Clock->Now();
  {
    std::lock_guard lock(mu_);
    state_.Checking = false;
    // Also set when the check failed. Latest is then left as an earlier check found it.
    state_.Checked = now;
    if (!found) {
      state_.Error = found.error().message();
    } else {
      // A running version that does not parse is older than any release.
      const Version running = ParseVersion(current_).value_or(Version{});
      const std::optional<Fetched>& newest = *found;
      // Running 1.5.0, an offer of 1.5.0 or 1.4.0 clears Latest, as does no offer at all.
      if (newest && ParseVersion(newest->manifest.Version).value_or(Version{}).Newer(running)) {
        state_.Latest = newest->manifest;
        from_ = newest->url;
      } else {
        state_.Latest.reset();
        state_.Message = "You have the latest version.";
      }
    }
  }
  changed();
  if (!found) return core::Fail(found.error());
  return {};
}

void Updater::tellOnce() {
  std::optional<Manifest> tell;
  {
    std::lock_guard lock(mu_);
    if (state_.Latest && state_.Latest->Version != told_ && state_.Latest->Version != settings_.Skip &&
        hooks_.OnAvailable) {
      // Marked as told under the lock, before the hook runs, so a second call can't announce the
      // same version.
      told_ = state_.Latest->Version;
      tell = state_.Latest;
    }
  }
  if (tell) hooks_.OnAvailable(*tell);
}

// With the default pace, the first check falls on the beat about 30 s after Start. That beat makes
// quiet_ 1 and the next makes it 2, so a release is told after about 60 s; a fight in between
// starts the count again.
void Updater::Beat(std::stop_token stop) {
  if (inCombat()) {
    quiet_ = 0;
    return;
  }
  bool allowed = false;
  {
    std::lock_guard lock(mu_);
    allowed = !settings_.Off && (settings_.Test || !isDev());
  }
  const core::Time now = opts_.Clock->Now();
  if (allowed && now >= due_) {
    due_ = now + kCheckEvery;
    if (auto st = Check(stop); !st) opts_.Log.Error(fmt::format("[Update] {}", st.error().message()));
  }
  ++quiet_;
  // A release found, by this loop or on request, is told once two beats
  // in a row were quiet.
  if (quiet_ > 1) tellOnce();
}

void Updater::Start() {
  // Set before the thread exists, because the loop reads it without a lock.
  due_ = opts_.Clock->Now() + kFirstCheck;
  task_ = std::jthread([this](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    while (!stop.stop_requested()) {
      // The condition is never true, so a spurious wake-up doesn't shorten the beat; only the time
      // running out or a stop ends the wait.
      cv.wait_for(lock, stop, opts_.Beat, [] { return false; });
      if (stop.stop_requested()) break;
      Beat(stop);
    }
  });
}

std::string NotesFor(std::string_view text, std::string_view version) {
  if (core::HasPrefix(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::string lf = core::ReplaceAll(text, "\r\n", "\n");
  const std::string_view all = lf;
  const size_t nl = all.find('\n');
  // Without a newline, nl is npos and this is the whole text.
  const std::string_view first = all.substr(0, nl);
  if (core::TrimSpace(first) != fmt::format("Vantorel {}", version)) return "";
  if (nl == std::string_view::npos) return "";
  return std::string(core::TrimSpace(all.substr(nl + 1)));
}

std::string Updater::currentNotes() {
  // Read once and remembered, a failed read included, so notes placed later by an install don't
  // change what this run shows.
  std::call_once(notesOnce_, [this] {
    auto text = core::ReadFile(path("WHATSNEW.txt"));
    if (text) notes_ = NotesFor(*text, current_);
  });
  return notes_;
}

update::State Updater::State() {
  std::lock_guard lock(mu_);
  update::State s = state_;
  s.Current = current_;
  s.AutoCheck = !settings_.Off;
  s.Test = settings_.Test;
  s.CanUpdate = !key().empty();
  s.Previous = settings_.Previous;
  std::error_code ec;
  // The error_code overload doesn't throw; a file that can't be examined counts as absent.
  s.CanGoBack = !settings_.Previous.empty() && fs::exists(path("vantorel.old"), ec);
  s.UpdatedFrom = opts_.UpdatedFrom;
  s.Notes = currentNotes();
  if (s.Latest) {
    s.Skipped = s.Latest->Version == settings_.Skip;
    s.Dismissed = s.Latest->Version == dismissed_;
  } else {
    s.Skipped = false;
    s.Dismissed = dismissed_ == "updated";
  }
  return s;
}

void Updater::Dismiss() {
  {
    std::lock_guard lock(mu_);
    // Remembers which notice was hidden, so dismissing 1.5.0 doesn't hide 1.6.0 later.
    dismissed_ = state_.Latest ? state_.Latest->Version : "updated";
  }
  changed();
}

void Updater::Skip() {
  {
    std::lock_guard lock(mu_);
    // The announcement compares for equality, so skipping 1.5.0 still lets 1.5.1 be told.
    if (state_.Latest) settings_.Skip = state_.Latest->Version;
  }
  save();
  changed();
}

void Updater::SetTest(bool on) {
  {
    std::lock_guard lock(mu_);
    settings_.Test = on;
    // Latest may come from a feed or be a build that the new choice rules out. The next check
    // finds it again if it still applies.
    state_.Latest.reset();
  }
  save();
  changed();
}

void Updater::SetAutoCheck(bool on) {
  {
    std::lock_guard lock(mu_);
    // Stored as its opposite. Only the check in Beat obeys it; a direct call of Check still looks.
    settings_.Off = !on;
  }
  save();
  changed();
}

}  // namespace vantorel::update
