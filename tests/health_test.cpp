// Where the repair screen finds the tools it checks, and how it counts the
// icon font's files; the checks themselves run in the repair screen's tests.
#include "tui/local/health.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.hpp"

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

}  // namespace
