// Where the repair screen finds the tools it checks, and how it counts the
// icon font's files; the checks themselves run in the repair screen's tests.
#include "tui/local/health.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.hpp"
#include "tui/ui/theme.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::scopedEnv;
using testsupport::writeFile;

// `body` as an executable shell script at `path`.
void script(const fs::path& path, const std::string& body) {
  writeFile(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST(FindTool, LooksOnThePathThenInTheUsualFolders) {
  testsupport::tempFolder tempDir{"health-test"};
  const fs::path root = tempDir.path();
  const fs::path home = root / "home";
  scopedEnv homeVar("HOME", home.string());
  scopedEnv user("USER", "health-test-nobody");
  const fs::path onPath = root / "on-path";
  const fs::path local = home / ".local/bin";
  const fs::path nix = home / ".nix-profile/bin";
  for (const fs::path& dir : {onPath, local, nix}) fs::create_directories(dir);
  scopedEnv path("PATH", "relative/bin:" + onPath.string() + "::" + (root / "missing").string());

  // Only in the Nix profile, as a link into the store: found there.
  script(root / "store-tuios", "exit 0\n");
  fs::create_symlink(root / "store-tuios", nix / "tuios");
  EXPECT_EQ(tui::findTool("tuios"), (nix / "tuios").string());

  // A folder named like the tool is not the tool.
  fs::create_directories(local / "hunk");
  EXPECT_EQ(tui::findTool("hunk"), std::nullopt);
  script(nix / "hunk", "exit 0\n");
  EXPECT_EQ(tui::findTool("hunk"), (nix / "hunk").string());

  // ~/.local/bin comes before the Nix profile, and the search path first of
  // all; a file outside the search path need not be executable.
  writeFile(local / "ocr", "not even a script\n");
  script(nix / "ocr", "exit 0\n");
  EXPECT_EQ(tui::findTool("ocr"), (local / "ocr").string());
  script(onPath / "ocr", "exit 0\n");
  EXPECT_EQ(tui::findTool("ocr"), (onPath / "ocr").string());

  // On the search path a command must be an executable file, and a relative
  // folder there is never asked.
  writeFile(onPath / "lazygit", "not executable\n");
  EXPECT_EQ(tui::findTool("lazygit"), std::nullopt);
  fs::create_directories(root / "relative/bin");
  script(root / "relative/bin/fzf", "exit 0\n");
  const fs::path was = fs::current_path();
  fs::current_path(root);
  EXPECT_EQ(tui::findTool("fzf"), std::nullopt);
  fs::current_path(was);

  EXPECT_EQ(tui::findTool("no-such-tool-anywhere"), std::nullopt);
}

TEST(NerdFontCount, CountsEveryOccurrenceNotLines) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 0},
      {"/usr/share/fonts/dejavu/DejaVuSans.ttf: DejaVu Sans:style=Book\n", 0},
      // Path and family both name it: two in one line.
      {"/f/NerdFonts/Hack-Regular.ttf: Hack Nerd Font:style=Regular\n", 2},
      {"/f/HackNerdFont-Regular.ttf: Hack Nerd Font:style=Regular\n"
       "/f/HackNerdFontMono-Bold.ttf: Hack Nerd Font Mono:style=Bold\n",
       4},
      {"NERD nerd NeRd", 3},
      {"nerdnerd", 2},
  };
  for (const auto& [listed, want] : cases) EXPECT_EQ(tui::nerdFontCount(listed), want) << listed;
}

// The count start-up chooses the glyphs by, from a fake fc-list alone on the
// search path: what it lists when it succeeds, else nothing, so that a
// missing, failing or hung fc-list means the plain glyphs.
TEST(InstalledNerdFonts, CountsWhatASuccessfulFcListLists) {
  testsupport::tempFolder tempDir{"health-fonts"};
  const fs::path tools = tempDir.path();
  scopedEnv path("PATH", tools.string());
  const std::string twoFiles =
      "echo '/f/Hack-Regular.ttf: Hack Nerd Font:style=Regular'\n"
      "echo '/f/DejaVuSans.ttf: DejaVu Sans:style=Book'\n"
      "echo '/f/Fira-Bold.ttf: FiraCode Nerd Font:style=Bold'\n";
  struct Case {
    const char* name;
    std::optional<std::string> body;  // nullopt: no fc-list at all
    int want;
  };
  const Case cases[] = {
      {"missing", std::nullopt, 0},
      {"no icon font", "echo '/f/DejaVuSans.ttf: DejaVu Sans:style=Book'\n", 0},
      {"two icon fonts", twoFiles, 2},
      {"failing", twoFiles + "exit 1\n", 0},
      {"hung", twoFiles + "exec sleep 30\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(tools / "fc-list");
    if (c.body) script(tools / "fc-list", *c.body);
    auto started = std::chrono::steady_clock::now();
    int count = tui::countNerdFonts(std::chrono::milliseconds(300)).get();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(count, c.want);
    EXPECT_EQ(&tui::glyphsFor(false, false, count),
              c.want > 0 ? &tui::nerdGlyphs : &tui::plainGlyphs);
  }
}

}  // namespace
