/*
 * Turns a posted guide share into a text file of chat commands in the game folder and one command
 * on the clipboard. The handler settles the target and the log's path; shareGuide then gets the
 * lines, finds the folder, writes the file and copies. A new target is kept as the default after a
 * share that succeeded, not after a refused one. Refusals come back as error results and are shown
 * as a message in the redrawn pane.
 */
#include "web/triggers_share.h"
#include "web/routes.h"

#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "atomicfile/atomicfile.h"
#include "config/config.h"
#include "core/strings.h"
#include "web/request.h"
#include "web/triggers_share_action.h"

namespace vantorel::web {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotReady = "trigger engine not ready";
// The settings page hides its copy without a clipboard; the share still
// tells why the command wasn't copied.
constexpr std::string_view kNoClipboard = "there's no clipboard on this system";

}  // namespace

ShareMenu shareMenu(triggers::Sharing* sharing) {
  if (sharing == nullptr) return ShareMenu{.To = "raid"};
  const std::string to = sharing->GetShareSettings().ShareTarget();
  if (core::EqualFold(to, "raid") || core::EqualFold(to, "group")) return ShareMenu{.To = to};
  return ShareMenu{.To = to, .Channel = to};
}

std::string shareTarget(const std::map<std::string, std::string>& form, std::string_view fallback) {
  const std::string to = formField(form, "to");
  if (to.empty()) return std::string(fallback);
  // A blank channel gives an empty target, not the fallback: with "group" kept,
  // "to=channel&channel=" returns "".
  if (to == "channel") return std::string(core::TrimSpace(formField(form, "channel")));
  return to;
}

core::Status saveShareSettings(triggers::Sharing* sharing, const config::Settings& file,
                               const triggers::ShareSettings& settings) {
  if (sharing != nullptr) sharing->SetShareSettings(settings);
  return file.Update([&](config::Config& c) { c.TriggerSharing = settings; });
}

core::Result<std::string> eq2Folder(std::string_view log) {
  if (log.empty()) return core::Fail("Vantorel isn't reading a log yet, so it doesn't know where EQ2 is");
  const fs::path dir = fs::path(log).parent_path();
  const fs::path logs = dir.parent_path();
  // For "/g/EQ2/logs/Halls/a.txt", dir is "/g/EQ2/logs/Halls" and logs is "/g/EQ2/logs", so the
  // answer is "/g/EQ2". A log directly in "logs" compares "EQ2" instead and is refused.
  if (!logs.empty() && core::EqualFold(logs.filename().string(), "logs")) return logs.parent_path().string();
  return core::Fail(
      fmt::format("the log isn't in EQ2's logs folder ({}), so Vantorel doesn't know where EQ2 is", dir.string()));
}

core::Result<std::string> shareGuide(const GuideShare& share, std::string_view file, std::string_view target) {
  // The lines and the folder are both settled before the write, so an error in either leaves an
  // earlier share file as it was.
  auto lines = share.Sharing->GuideShareLines(file, target);
  if (!lines) return core::Fail(lines.error());
  auto folder = eq2Folder(share.Log);
  if (!folder) return core::Fail(folder.error());
  std::string text;
  for (const std::string& line : *lines) text += line + "\r\n";
  const std::string path = (fs::path(*folder) / kShareFile).string();
  if (auto st = atomicfile::WriteFile(path, text, 0644); !st) return core::Fail(st.error());
  // Calling an empty std::function throws, so a missing writer becomes an ordinary failed status
  // here.
  const core::Status copied =
      share.WriteText ? share.WriteText(kShareCommand) : core::Status(core::Fail(std::string(kNoClipboard)));
  // The share is made once the file is written: a copy that failed only
  // means the player types the command himself.
  if (!copied) {
    return fmt::format("Wrote {}. Type {} in EQ2 to share it (the command wasn't copied: {}).", path, kShareCommand,
                       copied.error().message());
  }
  return fmt::format("Use command {} to share (copied to clipboard).", kShareCommand);
}

void GuideShareAction::handleGuideShare(const Request& r, Response& w) const {
  const GuideSource& src = deps_.Guides;
  triggers::Sharing* sharing = src.Triggers.Sharing;
  // Tested before the body is parsed: without a running engine even a malformed form gets 503.
  if (sharing == nullptr || !src.Running()) return Error(w, 503, kNotReady);
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  const std::string file = formField(*form, "file");
  triggers::ShareSettings settings = sharing->GetShareSettings();
  // This is the target in effect, which can differ from the stored ShareTo: an empty ShareTo still
  // yields a target.
  const std::string fallback = settings.ShareTarget();
  const std::string target = shareTarget(*form, fallback);

  GuideShare share{.Sharing = sharing, .WriteText = deps_.Services->Ports.WriteText};
  if (deps_.Services->Ports.LogStatusOf) {
    share.Log = deps_.Services->Ports.LogStatusOf().File;
  } else {
    share.Log = deps_.Services->Options.LogFile;
  }
  std::string message;
  if (auto said = shareGuide(share, file, target); !said) {
    message = "Couldn't share it: " + said.error().message();
  } else {
    message = std::move(*said);
    // The destination picked becomes the next share's default.
    if (!core::EqualFold(target, fallback)) {
      settings.ShareTo = target;
      // The share is already made, so a failed save adds a note to the success message.
      if (auto st = saveShareSettings(sharing, deps_.Services->Settings, settings); !st) {
        message += fmt::format(" (Couldn't keep {} as where guides go: {})", target, st.error().message());
      }
    }
  }
  writePane(deps_.Services->Render, w, guideOverview(src, file, message));
}

void GuideShareAction::Register(RouteTable& table) const {
  table.Add("POST", "/triggers/guides/share", "handleGuideShare", this, &GuideShareAction::handleGuideShare);
}

}  // namespace vantorel::web
