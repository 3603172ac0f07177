#ifndef VANTOREL_READER_LOGDETECT_H_
#define VANTOREL_READER_LOGDETECT_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::reader {

// SearchRoots are the places where game installs are looked for.
struct SearchRoots {
  // Folders under which the game's installers put it ("Daybreak Game
  // Company/Installed Games/EverQuest II", "Sony/...") and where Steam is
  // installed ("Steam", "SteamLibrary"): on Windows the PUBLIC and Program
  // Files folders, each drive root and its "Games" folder; under Wine the
  // same folders of each prefix's drive_c.
  std::vector<std::string> InstallRoots;
  // Steam installs looked in directly: on Linux, where the game runs through
  // Steam's compatibility layer, the Steam folders in the home folder.
  std::vector<std::string> SteamFolders;
};

// Getenv returns an environment variable's value, or nothing when unset.
using Getenv = std::function<std::optional<std::string>(const char* name)>;

// DefaultSearchRoots builds the roots from the environment: PUBLIC,
// ProgramFiles(x86) and ProgramFiles when set and not empty (and, on
// Windows, every drive from C: to Z: that exists with its "Games" folder);
// then, for each Wine prefix with a drive_c ($WINEPREFIX, ~/.wine, the
// Lutris prefixes ~/Games/*, the Bottles bottles
// ~/.local/share/bottles/bottles/* and, of its Flatpak,
// ~/.var/app/com.usebottles.bottles/data/bottles/bottles/*, each group in
// name order), its drive_c's users/Public, Program Files (x86) and
// Program Files, the drive_c itself and its Games folder. With HOME set,
// the Steam folders are ~/.steam/steam, ~/.local/share/Steam and the
// Flatpak Steam's ~/.var/app/com.valvesoftware.Steam/.local/share/Steam.
SearchRoots DefaultSearchRoots(const Getenv& getenv);
SearchRoots DefaultSearchRoots();  // the process environment

// DetectLogDirectoriesUnder returns the `logs` folders of the game installs
// found under the roots, the folder with the newest log first (folders
// without logs last, in search order). Every Steam folder's
// steamapps/libraryfolders.vdf adds the libraries it names. Never fails:
// what cannot be read is skipped.
std::vector<std::string> DetectLogDirectoriesUnder(const SearchRoots& roots);

// DetectLogDirectories searches the machine's usual places.
std::vector<std::string> DetectLogDirectories();

namespace internal {
// steamLibraryPaths returns the "path" values of a libraryfolders.vdf text
// in file order, escapes resolved ("\\" -> "\"). A damaged file gives what
// could be read before the damage.
std::vector<std::string> steamLibraryPaths(std::string_view vdf);
}  // namespace internal

}  // namespace vantorel::reader

#endif  // VANTOREL_READER_LOGDETECT_H_
