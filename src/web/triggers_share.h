#ifndef VANTOREL_WEB_TRIGGERS_SHARE_H_
#define VANTOREL_WEB_TRIGGERS_SHARE_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "core/error.h"
#include "triggers/faces.h"
#include "web/triggers_guides.h"

// Sharing a guide in game chat. The game runs the chat commands of a text
// file in its own folder when the player types "/do_file_commands" and the
// file's name, so the share writes the guide's share lines to
// "vl-share.txt" there and puts that command on the clipboard. The game
// folder is found from the log being read: the folder above the "logs"
// folder that holds the log's server folder.
namespace vantorel::web {

// kShareFile is the share file's name in the game folder; kShareCommand
// is what the player pastes in the game to run it.
inline constexpr std::string_view kShareFile = "vl-share.txt";
inline constexpr std::string_view kShareCommand = "/do_file_commands vl-share.txt";

// shareMenu is the share menu's choice: without an engine ("raid", "");
// else the settings' target, as (target, "") for "raid" and "group" in any
// case, and (target, target) for a channel.
ShareMenu shareMenu(triggers::Sharing* sharing);

// shareTarget is where a form sends a share: "to"; the fallback when "to"
// is empty; the trimmed "channel" when "to" is "channel".
std::string shareTarget(const std::map<std::string, std::string>& form, std::string_view fallback);

// saveShareSettings gives the settings to the engine when there is one,
// then stores them as "trigger_sharing" in the settings file when its path
// is known, and gives that error: the engine keeps the new settings until
// the next start even when the file can't be written.
core::Status saveShareSettings(triggers::Sharing* sharing, const config::Settings& file,
                               const triggers::ShareSettings& settings);

// eq2Folder is the game folder of the log: the folder above its folder
// when that is named "logs" in any case. Errors "Vantorel isn't reading a
// log yet, so it doesn't know where EQ2 is" (no log) and "the log isn't in
// EQ2's logs folder (<folder>), so Vantorel doesn't know where EQ2 is".
core::Result<std::string> eq2Folder(std::string_view log);

// GuideShare is what sharing a guide needs besides the engine: the log
// read now and the clipboard writer.
struct GuideShare {
  triggers::Sharing* Sharing = nullptr;  // required
  std::string Log;
  std::function<core::Status(std::string_view text)> WriteText;  // absent: no clipboard
};

// shareGuide writes the guide's share lines for the target to the share
// file, each ending in CR LF, and copies the command. Errors: the engine's
// (the file and the target unchanged), eq2Folder's and the write's, with
// nothing written. Its message on success: "Use command
// /do_file_commands vl-share.txt to share (copied to clipboard).", or, when
// only the copy failed, "Wrote <path>. Type /do_file_commands vl-share.txt
// in EQ2 to share it (the command wasn't copied: <cause>)."
core::Result<std::string> shareGuide(const GuideShare& share, std::string_view file, std::string_view target);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_SHARE_H_
