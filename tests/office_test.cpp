// bin/office adopting a project folder against the stand-in control plane:
// the project file, the registry and the ignore file it writes, what it
// keeps, what it refuses, and that a second run changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/privatetmux.hpp"
#include "tests/support/scripts.hpp"
#include "tui/local/harnessfile.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;
using testsupport::writeFile;

std::string hostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

class Office : public testsupport::scriptsFixture {
 protected:
  void SetUp() override {
    scriptsFixture::SetUp();
    fs::create_symlink(fs::path(HARNESS_SOURCE_DIR) / "tests/fakes/tuios", fakes / "tuios");
  }

  // bin/office with `args`, outside a TUIOS pane and a tmux session unless
  // `env` says otherwise.
  testsupport::scriptRun office(const std::vector<std::string>& args,
                                std::vector<std::string> env = {}) {
    env.insert(env.begin(), {"TUIOS_SESSION=", "TUIOS_PANE_ID=", "TMUX=", "TMUX_PANE=",
                             "TUIOS_FAKE_RECORD=" + (tmp / "tuios-calls").string()});
    return runIn(root.path(), "office", args, env);
  }

  fs::path projectFile() const { return project / ".harness/harness.toml"; }
  fs::path registry() const { return home / ".config/orvane-harness/projects.toml"; }
};

// A fresh folder gets the three files with their keys; a second run writes
// nothing, and the files are the very same inodes.
TEST_F(Office, AdoptsAFreshFolderOnceAndOnlyOnce) {
  auto first = office({project.string(), "--project", "shop"});
  ASSERT_EQ(first.status, 0) << first.output;

  const std::string host = hostName();
  EXPECT_EQ(readFile(projectFile()),
            "# This folder's project in Orvane and its TUIOS session; written by office.\n"
            "session = \"shop\"\n"
            "\n"
            "[machine]\n"
            "host = \"" +
                host +
                "\"\n"
                "folder = \"" +
                project.string() +
                "\"\n"
                "\n"
                "[orvane]\n"
                "project = \"p1\"\n");
  auto keys = tui::readHarnessFile(project.string());
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ((*keys)["orvane.project"], "p1");
  EXPECT_EQ((*keys)["machine.folder"], project.string());

  EXPECT_EQ(readFile(registry()),
            "[projects.shop]\n"
            "name = \"Shop\"\n"
            "host = \"" +
                host +
                "\"\n"
                "session = \"shop\"\n"
                "folder = \"" +
                project.string() +
                "\"\n"
                "project = \"p1\"\n");
  EXPECT_EQ(readFile(project / ".gitignore"), ".orvane/\n");

  struct stat before[3], after[3];
  const fs::path files[3] = {projectFile(), registry(), project / ".gitignore"};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(::stat(files[i].c_str(), &before[i]), 0);
  auto second = office({project.string()});
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.output.find("wrote"), std::string::npos) << second.output;
  EXPECT_EQ(second.output.find("added"), std::string::npos) << second.output;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(::stat(files[i].c_str(), &after[i]), 0);
    EXPECT_EQ(before[i].st_ino, after[i].st_ino) << files[i];
    EXPECT_EQ(before[i].st_mtim.tv_nsec, after[i].st_mtim.tv_nsec) << files[i];
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(project / ".harness"), fs::directory_iterator()),
            1)
      << "no temporary file is left behind";
}

// What the files held before stays: the watched task, other keys and
// comments, other projects' blocks; the folder's own block is updated in
// place, and the ignore file is only appended to when it lacks .orvane/.
TEST_F(Office, KeepsWhatIsThere) {
  fs::create_directories(project / ".harness");
  writeFile(projectFile(),
            "# mine\nwatching = \"TSK-7\"\nsession = 'old'\n\n[orvane]\n"
            "project = \"p2\"\nextra = \"kept\"\n");
  fs::create_directories(registry().parent_path());
  writeFile(registry(),
            "[projects.far]\nname = \"Far\"\nhost = \"elsewhere\"\nfolder = \"/srv/far\"\n"
            "\n[projects.\"mine\"]\nname = \"Old name\"\nfolder = \"" +
                project.string() + "\"\nnote = \"kept\"\n");
  writeFile(project / ".gitignore", "node_modules");

  auto r = office({project.string(), "--project", "shop", "--session", "work-1"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string host = hostName();
  EXPECT_EQ(readFile(projectFile()),
            "# mine\nwatching = \"TSK-7\"\nsession = \"work-1\"\n"
            "\n[orvane]\nproject = \"p1\"\nextra = \"kept\"\n"
            "\n[machine]\nhost = \"" +
                host + "\"\nfolder = \"" + project.string() + "\"\n");
  EXPECT_EQ(tui::watchedTask(project.string()), "TSK-7");
  EXPECT_EQ(readFile(registry()),
            "[projects.far]\nname = \"Far\"\nhost = \"elsewhere\"\nfolder = \"/srv/far\"\n"
            "\n[projects.\"mine\"]\nname = \"Shop\"\nfolder = \"" +
                project.string() + "\"\nnote = \"kept\"\nhost = \"" + host +
                "\"\nsession = \"work-1\"\nproject = \"p1\"\n");
  EXPECT_EQ(readFile(project / ".gitignore"), "node_modules\n.orvane/\n");

  // Entries that already keep the worktrees out leave the file alone.
  for (const char* entry : {"/.orvane/\n", ".orvane\n", "dist\n.orvane/*\n"}) {
    writeFile(project / ".gitignore", entry);
    ASSERT_EQ(office({project.string()}).status, 0);
    EXPECT_EQ(readFile(project / ".gitignore"), entry);
  }
  writeFile(project / ".gitignore", ".orvane-old\n");
  ASSERT_EQ(office({project.string()}).status, 0);
  EXPECT_EQ(readFile(project / ".gitignore"), ".orvane-old\n.orvane/\n");
}

// Refusals come before any write: one line, a non-zero status, no file.
TEST_F(Office, RefusesWithoutWritingAnything) {
  struct refusal {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string says;
  };
  const std::vector<refusal> cases = {
      {{project.string(), "--project", "Shop"}, {}, 1, "office: no project matches \"Shop\"\n"},
      {{project.string()}, {}, 2, "office: no project given: use --project <id or urlKey>"},
      {{project.string(), "--project", "shop"},
       {"ORVANE_BOARD_KEY="},
       1,
       "office: no key found: set ORVANE_BOARD_KEY, or put it in "
       "~/.config/environment.d/*.conf\n"},
      {{project.string(), "--project", "shop", "--session", "a b"}, {}, 1, "is no session name"},
      {{(tmp / "missing").string(), "--project", "shop"}, {}, 1, "is not a folder"},
      {{"--project"}, {}, 2, "--project needs a value"},
  };
  for (const auto& c : cases) {
    auto r = office(c.args, c.env);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_FALSE(fs::exists(project / ".harness")) << r.output;
    EXPECT_FALSE(fs::exists(project / ".gitignore")) << r.output;
    EXPECT_FALSE(fs::exists(registry().parent_path())) << r.output;
  }

  // A wrong key is reported in the control plane's words, never echoed.
  auto r = office({project.string(), "--project", "shop"}, {"ORVANE_BOARD_KEY=not-the-key-4217"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("returned 401"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("4217"), std::string::npos) << r.output;
}

// The company and key may come from the environment.d files, read as the
// program reads them: file-name order, the first line naming a variable
// decides, quotes and blanks around the value dropped, "export" lines not
// matching.
TEST_F(Office, ReadsTheEnvironmentFiles) {
  const fs::path dir = home / ".config/environment.d";
  fs::create_directories(dir / "skipped.conf");
  writeFile(dir / "10-orvane.conf", "# the shop\n ORVANE_COMPANY_ID = \"" +
                                        server().store().companyId() +
                                        "\"\nexport ORVANE_BOARD_KEY=wrong\n");
  writeFile(dir / "20-keys.conf", "ORVANE_BOARD_KEY='" + std::string(standin::demoBoardKey) +
                                      "'\nORVANE_COMPANY_ID=no\n");
  writeFile(dir / "30-other.txt", "ORVANE_BOARD_KEY=wrong\n");
  auto r =
      office({project.string(), "--project", "shop"}, {"ORVANE_COMPANY_ID=", "ORVANE_BOARD_KEY="});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(projectFile()));
}

// Inside a TUIOS pane or a tmux session office ends by laying out the panes;
// outside both it says how to do that later.
TEST_F(Office, RunsBoardInsideAPane) {
  auto outside = office({project.string(), "--project", "shop"});
  ASSERT_EQ(outside.status, 0) << outside.output;
  EXPECT_NE(outside.output.find("not inside a TUIOS pane or a tmux session"), std::string::npos)
      << outside.output;
  EXPECT_FALSE(fs::exists(tmp / "tuios-calls"));

  if (base::lookPath("tmux")) {
    testsupport::privateTmux tmux(tmp, scriptEnv());
    ASSERT_TRUE(tmux.started());
    auto inTmux = office({project.string()}, tmux.inside());
    EXPECT_EQ(inTmux.status, 0) << inTmux.output;
    EXPECT_NE(inTmux.output.find("the layout of shop is complete"), std::string::npos)
        << inTmux.output;
    EXPECT_EQ(tmux.lines({"list-windows", "-t", "=shop", "-F", "#{window_name}"}).size(), 6u);
  }

  writeFile(tmp / "workspaces.json", R"({"workspaces": []})");
  auto inside =
      office({project.string()}, {"TUIOS_SESSION=shop", "TUIOS_PANE_ID=7",
                                  "TUIOS_FAKE_WORKSPACES=" + (tmp / "workspaces.json").string()});
  EXPECT_EQ(inside.status, 0) << inside.output;
  EXPECT_NE(inside.output.find("the layout of shop is complete"), std::string::npos)
      << inside.output;
  EXPECT_NE(readFile(tmp / "tuios-calls").find("list-workspaces\x1f-s\x1fshop"), std::string::npos);
}

}  // namespace
