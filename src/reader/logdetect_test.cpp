/*
 * Builds small game installs in a scratch folder and checks which `logs` folders the detection
 * reports and in what order. Most tests go through DetectLogDirectoriesUnder with roots they write
 * out or take from DefaultSearchRoots, whose environment is a map held by the test, so the
 * machine's own variables play no part. The expected lists are exact: they pin the ranking by
 * newest log, the search order among folders without logs, and the removal of duplicates. The last
 * test feeds texts straight to the libraryfolders.vdf reader and touches no files.
 */
#include "reader/logdetect.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/strings.h"
#include "testsupport/scratch_dir.h"

namespace vantorel::reader {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::ScratchDir;

// Base for the logs' modification times. The tests add small offsets to it, and the ranking
// depends only on which sum is larger.
constexpr int64_t T = 1'700'000'000;

class ReaderDetect : public ScratchDir {
 protected:
  // WriteVdf writes the sample libraryfolders.vdf into a Steam folder with
  // its placeholders filled.
  void WriteVdf(const fs::path& steam_rel, const std::string& steam, const std::string& library) {
    std::ifstream in(fs::path(VANTOREL_TESTDATA) / "reader" / "libraryfolders.vdf");
    // ASSERT_TRUE returns from this helper alone, so a calling test carries on after a missing
    // fixture and reports its own failures as well.
    ASSERT_TRUE(in) << "missing fixture";
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = core::ReplaceAll(text, "@STEAM@", steam);
    text = core::ReplaceAll(text, "@LIBRARY@", library);
    Write(steam_rel / "steamapps" / "libraryfolders.vdf", text);
  }
};

// Candidates are listed whether or not they exist and are dropped later by the folder check, so
// roots without a game and a root that does not exist both end in an empty result.
TEST_F(ReaderDetect, NoInstallGivesNothing) {
  Mkdir("C/Games");
  Mkdir("home/.steam/steam/steamapps/common");
  EXPECT_THAT(DetectLogDirectoriesUnder({{Path("C"), Path("C/Games"), Path("nowhere")},
                                         {Path("home/.steam/steam")}}),
              IsEmpty());
  EXPECT_THAT(DetectLogDirectoriesUnder({}), IsEmpty());
}

// The order follows the newest log across both roots: Beta at T + 30, Public's Sony install at T +
// 20, EverQuest II at T + 10, and last the install without a log, whose time stays 0.
TEST_F(ReaderDetect, InstallPlacesRankedByNewestLog) {
  const fs::path daybreak = "PF/Daybreak Game Company/Installed Games";
  Write(daybreak / "EverQuest II/logs/Halls/eq2log_A.txt", "x", T + 10);
  Write(daybreak / "EverQuest II Beta/logs/Test/eq2log_B.txt", "x", T + 30);  // beside, same start
  // Neither of the next two may appear: "EverQuest" is shorter than the prefix "everquest ii", and
  // the notes file has the prefix but is not a folder.
  Mkdir(daybreak / "EverQuest");                                              // another game
  Write(daybreak / "EverQuest II notes.txt", "a file, not a folder");
  Mkdir("PF/Sony/Installed Games/EverQuest II");  // no logs folder: kept, last
  Write("Public/Sony/Installed Games/EverQuest II/logs/Halls/eq2log_C.txt", "x", T + 20);

  auto got = DetectLogDirectoriesUnder({{Path("PF"), Path("Public")}, {}});
  EXPECT_THAT(got, ElementsAre(Path(daybreak / "EverQuest II Beta/logs"),
                               Path("Public/Sony/Installed Games/EverQuest II/logs"),
                               Path(daybreak / "EverQuest II/logs"),
                               Path("PF/Sony/Installed Games/EverQuest II/logs")));
}

TEST_F(ReaderDetect, SteamLibrariesNamedByLibraryfolders) {
  // Steam in Program Files lists itself and a library on another disk.
  WriteVdf("PF/Steam", Path("PF/Steam"), Path("D/Games/Steam Library"));
  // This library lies outside the root PF, so it can be found only through the path in the vdf
  // file.
  Write("D/Games/Steam Library/steamapps/common/EverQuest II/logs/Halls/eq2log_A.txt", "x", T + 5);
  // Steam's folder may be spelled "EverQuest 2" or "EverQuest II"; both are tried in each library.
  // The vdf also names PF/Steam itself, which must not list this install twice.
  Write("PF/Steam/steamapps/common/EverQuest 2/logs/eq2log_B.txt", "x", T + 1);
  // SteamLibrary is looked in under each install root without being named by a vdf file. It has no
  // log, so it comes last.
  Mkdir("PF/SteamLibrary/steamapps/common/EverQuest II");

  auto got = DetectLogDirectoriesUnder({{Path("PF")}, {}});
  EXPECT_THAT(got, ElementsAre(Path("D/Games/Steam Library/steamapps/common/EverQuest II/logs"),
                               Path("PF/Steam/steamapps/common/EverQuest 2/logs"),
                               Path("PF/SteamLibrary/steamapps/common/EverQuest II/logs")));
}

TEST_F(ReaderDetect, LinuxSteamFoldersInTheHomeFolder) {
  // With HOME alone set, the three Windows variables give no install roots, and no Wine prefix
  // exists yet when the roots are built.
  std::map<std::string, std::string> env = {{"HOME", Path("home")}};
  SearchRoots roots = DefaultSearchRoots([&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_THAT(roots.InstallRoots, IsEmpty());
  EXPECT_THAT(roots.SteamFolders,
              ElementsAre(Path("home/.steam/steam"), Path("home/.local/share/Steam"),
                          Path("home/.var/app/com.valvesoftware.Steam/.local/share/Steam")));

  // ~/.steam/steam is a link to ~/.local/share/Steam: the game is listed once.
  const fs::path steam = "home/.local/share/Steam";
  Write(steam / "steamapps/common/EverQuest II/logs/Halls/eq2log_A.txt", "x", T + 1);
  Mkdir("home/.steam");
  // The link target is relative to home/.steam, so it resolves to home/.local/share/Steam.
  fs::create_directory_symlink("../.local/share/Steam", root_ / "home/.steam/steam");
  WriteVdf(steam, Path(steam), Path("home/.steam/steam"));
  // The Flatpak Steam names a library on another disk.
  const fs::path flatpak = "home/.var/app/com.valvesoftware.Steam/.local/share/Steam";
  WriteVdf(flatpak, Path(flatpak), Path("mnt/games/SteamLibrary"));
  Write("mnt/games/SteamLibrary/steamapps/common/EverQuest II/logs/Halls/eq2log_B.txt", "x", T + 9);

  auto got = DetectLogDirectoriesUnder(roots);
  // The linked install is reached under two spellings that differ as text, so only the same-folder
  // check can merge them. The first one found is kept, and .steam/steam is searched before
  // .local/share/Steam.
  EXPECT_THAT(got, ElementsAre(Path("mnt/games/SteamLibrary/steamapps/common/EverQuest II/logs"),
                               Path("home/.steam/steam/steamapps/common/EverQuest II/logs")));
}

// The game's own launcher run under Wine, Lutris or Bottles installs into
// a prefix's drive_c, which is searched as a Windows drive.
TEST_F(ReaderDetect, WinePrefixesAreSearchedAsWindowsDrives) {
  std::map<std::string, std::string> env = {{"HOME", Path("home")}};
  // The map is captured by reference, so the WINEPREFIX entry added further down is seen when
  // DefaultSearchRoots calls this.
  const auto getenv = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  const std::string daybreak = "Daybreak Game Company/Installed Games/EverQuest II/logs/Halls/eq2log_A.txt";
  // Wine's default prefix: the launcher's default place under Public.
  Write(fs::path("home/.wine/drive_c/users/Public") / daybreak, "x", T + 1);
  // A Lutris game prefix: Program Files (x86).
  Write(fs::path("home/Games/everquest-ii/drive_c/Program Files (x86)") / daybreak, "x", T + 3);
  Mkdir("home/Games/notes");  // no drive_c: not a prefix
  // A Bottles bottle: the drive's Games folder.
  Write(fs::path("home/.local/share/bottles/bottles/EQ2/drive_c/Games") / daybreak, "x", T + 2);
  // $WINEPREFIX comes first.
  Mkdir("elsewhere/drive_c");
  env["WINEPREFIX"] = Path("elsewhere");

  const SearchRoots roots = DefaultSearchRoots(getenv);
  std::vector<std::string> want;
  // Four prefixes with five folders each give 20 roots, grouped by prefix. The empty suffix stands
  // for drive_c itself, and folders are expected even where they do not exist.
  for (const char* prefix :
       {"elsewhere", "home/.wine", "home/Games/everquest-ii", "home/.local/share/bottles/bottles/EQ2"}) {
    const std::string c = Path(fs::path(prefix) / "drive_c");
    for (const char* root : {"/users/Public", "/Program Files (x86)", "/Program Files", "", "/Games"}) {
      want.push_back(c + root);
    }
  }
  EXPECT_EQ(roots.InstallRoots, want);

  const std::string logs = "Daybreak Game Company/Installed Games/EverQuest II/logs";
  // Search order would put .wine first, but its log is the oldest: Lutris at T + 3, the bottle at
  // T + 2, .wine at T + 1.
  EXPECT_THAT(DetectLogDirectoriesUnder(roots),
              ElementsAre(Path(fs::path("home/Games/everquest-ii/drive_c/Program Files (x86)") / logs),
                          Path(fs::path("home/.local/share/bottles/bottles/EQ2/drive_c/Games") / logs),
                          Path(fs::path("home/.wine/drive_c/users/Public") / logs)));
}

// A variable set to an empty string is skipped just like an unset one, so ProgramFiles(x86) adds
// no root. Without HOME there are no Steam folders.
TEST_F(ReaderDetect, WindowsEnvironmentRoots) {
  std::map<std::string, std::string> env = {
      {"PUBLIC", R"(C:\Users\Public)"}, {"ProgramFiles(x86)", ""}, {"ProgramFiles", R"(C:\Program Files)"}};
  SearchRoots roots = DefaultSearchRoots([&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
#ifndef _WIN32
  // Checked only off Windows, because there the drives that exist are added to the roots too.
  EXPECT_THAT(roots.InstallRoots, ElementsAre(R"(C:\Users\Public)", R"(C:\Program Files)"));
#endif
  EXPECT_THAT(roots.SteamFolders, IsEmpty());
}

// The reader takes tokens in pairs, which decides the trickier cases. In the "path as a value"
// text, "label" consumes the first "path" as its value; the next "path" is followed by a brace, so
// it opens a block and adds nothing; only "/b" is left. In the damaged text the unterminated "/d"
// ends the reading and "/c" is kept.
TEST(ReaderVdf, SteamLibraryPaths) {
  struct Case {
    const char* name;
    const char* vdf;
    std::vector<std::string> want;
  } cases[] = {
      {"windows escapes",
       R"("libraryfolders" { "0" { "path" "C:\\Program Files (x86)\\Steam" "label" "" } "1" { "path"	"D:\\SteamLibrary" } })",
       {R"(C:\Program Files (x86)\Steam)", R"(D:\SteamLibrary)"}},
      {"linux", "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/u/.local/share/Steam\"\n\t}\n}\n",
       {"/home/u/.local/share/Steam"}},
      {"comments, conditions and any case",
       "// made by Steam\n\"libraryfolders\" { \"0\" { \"PATH\" \"/a\" [$LINUX] // note\n } }",
       {"/a"}},
      {"path as a value or a block is not a path",
       R"("x" { "label" "path" "path" { "y" "z" } "1" { "path" "/b" } })",
       {"/b"}},
      {"escaped quote", R"("path" "/my \"games\"")", {R"(/my "games")"}},
      {"damaged: what came before the damage", R"("0" { "path" "/c" } "1" { "path" "/d)", {"/c"}},
      {"empty values skipped", R"("path" "" "path" "/e")", {"/e"}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::steamLibraryPaths(c.vdf), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vantorel::reader
