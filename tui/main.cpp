// Start-up: the command line, the theme, the one control-plane client, the git
// banner, then the chosen screen in the banner frame (or the plain dump).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "term/ansi.hpp"
#include "term/program.hpp"
#include "tui/base/clean.hpp"
#include "tui/base/paths.hpp"
#include "tui/base/text.hpp"
#include "tui/buildinfo.hpp"
#include "tui/flags.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/local/health.hpp"
#include "tui/local/workspaces.hpp"
#include "tui/orvane/client.hpp"
#include "tui/screens/agents.hpp"
#include "tui/screens/board.hpp"
#include "tui/screens/log.hpp"
#include "tui/screens/newtask.hpp"
#include "tui/screens/project.hpp"
#include "tui/screens/repair.hpp"
#include "tui/screens/reply.hpp"
#include "tui/screens/tree.hpp"
#include "tui/screens/work.hpp"
#include "tui/tasks/resolve.hpp"
#include "tui/ui/banner.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace {

// Every start-up failure is one line on standard error and status 1.
int fail(const std::string& message) {
  std::fputs((message + "\n").c_str(), stderr);
  return 1;
}

// An empty folder would later be read as the file-system root ("/.harness"),
// so a folder that cannot be named (removed under the shell) is ".".
std::string currentFolder() {
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  return ec || here.empty() ? std::string(".") : here.string();
}

// On a terminal, a line that says what start-up waits for once the control
// plane has been silent for `after`, taken back (carriage return, erase to
// the end of the line) when the wait ends, so that an error line stands alone
// and the first frame starts on a clean line. The wait itself runs on the
// caller's thread; the second thread only keeps the time.
class waitingLine {
 public:
  waitingLine(std::string text, std::chrono::milliseconds after) : text_(std::move(text)) {
    try {
      timer_ = std::thread([this, after] { showAfter(after); });
    } catch (const std::system_error&) {
      // No thread to spare: the wait goes on without its line.
    }
  }
  waitingLine(const waitingLine&) = delete;
  waitingLine& operator=(const waitingLine&) = delete;
  ~waitingLine() {
    {
      std::lock_guard lock(mu_);
      answered_ = true;
    }
    cv_.notify_one();
    if (timer_.joinable()) timer_.join();
    if (shown_) std::fputs(("\r" + std::string(term::ansi::eraseLineRight)).c_str(), stderr);
  }

 private:
  void showAfter(std::chrono::milliseconds after) {
    std::unique_lock lock(mu_);
    if (cv_.wait_for(lock, after, [this] { return answered_; })) return;
    // Written under the lock: once the answer is in, nothing more comes.
    std::fputs(text_.c_str(), stderr);
    shown_ = true;
  }

  std::string text_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool answered_ = false;
  bool shown_ = false;
  std::thread timer_;
};

// What a screen needs resolved before its model is built.
enum class needs { nothing, project, task, taskIfGiven };

// What start-up has in hand when it builds a screen's model.
struct startContext {
  const orvane::Client& client;
  const tui::commandLine& flags;
  const std::string& folder;
  std::optional<orvane::Project> project;
  std::optional<orvane::Issue> task;
};

using modelBuilder = std::unique_ptr<term::Model> (*)(const startContext&);

// One screen of the -screen flag, and the least window it draws in.
struct screenEntry {
  std::string_view name;
  needs need;
  modelBuilder build;
  tui::screenSize least = tui::fullScreen;
  // Whether it answers the mouse; a screen that does not leaves mouse
  // reporting off, so the terminal's own selection keeps working there.
  bool mouse = true;
};

constexpr screenEntry screens[] = {
    {"board", needs::project,
     [](const startContext& s) -> std::unique_ptr<term::Model> {
       return tui::newBoardModel(s.client, *s.project, s.folder, s.flags.quiet);
     }},
    {"work", needs::nothing,
     [](const startContext& s) -> std::unique_ptr<term::Model> {
       return tui::newWorkModel(s.client, s.folder, s.flags.issue);
     }},
    {"reply", needs::taskIfGiven,
     [](const startContext& s) -> std::unique_ptr<term::Model> {
       return tui::newReplyModel(s.client, s.folder, s.task ? s.task->ID : "");
     }},
    {"new", needs::project,
     [](const startContext& s) -> std::unique_ptr<term::Model> {
       return tui::newTaskForm(s.client, *s.project, s.flags.agent);
     },
     tui::fullScreen, false},
    {"agents", needs::nothing,
     [](const startContext& s) -> std::unique_ptr<term::Model> {
       return tui::newAgentsModel(s.client, s.folder);
     }},
    {"project", needs::nothing,
     [](const startContext& s) -> std::unique_ptr<term::Model> {
       return tui::newProjectModel(s.client, s.folder);
     }},
    {"repair", needs::nothing,
     [](const startContext& s) -> std::unique_ptr<term::Model> {
       return tui::newRepairModel(s.client, s.folder);
     }},
    {"tree", needs::project,
     [](const startContext& s) -> std::unique_ptr<term::Model> {
       return tui::newTreeModel(s.client, *s.project, s.flags.agent);
     },
     tui::smallScreen},
    {"log", needs::task,
     [](const startContext& s) -> std::unique_ptr<term::Model> {
       return tui::newLogModel(s.client, s.task->ID);
     },
     tui::smallScreen},
};

// The usage and the unknown-screen error take the names from tui::screenNames,
// so that list must hold exactly the screens of this table.
constexpr bool namesEveryScreen() {
  if (std::size(screens) != tui::screenNames.size()) return false;
  for (const screenEntry& entry : screens) {
    if (std::ranges::find(tui::screenNames, entry.name) == tui::screenNames.end()) return false;
  }
  return true;
}
static_assert(namesEveryScreen(), "tui::screenNames must list the screens[] table");

const screenEntry* findScreen(std::string_view name) {
  for (const screenEntry& entry : screens) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Runs the screen in the banner frame until the operator quits, then ends
// the process at once. Requests may still be waiting on the control plane
// on the loop's workers: they are told to stop, and the process ends without
// the library tear-down that a normal exit runs, which those threads could
// still be inside. Every file the program writes is written and closed
// inside the loop, so nothing is lost.
// `beforeFirstFrame` joins start-up's slow work once the terminal is set up
// and the screen's first loads are on their way.
[[noreturn]] void runScreen(const orvane::Client& client, const screenEntry& entry,
                            std::unique_ptr<term::Model> screen, const std::string& theme,
                            bool quiet, std::function<void()> beforeFirstFrame) {
  tui::bannerModel frame(std::move(screen), entry.least);
  term::ProgramOptions options;
  options.beforeFirstFrame = std::move(beforeFirstFrame);
  options.altScreen = true;
  options.mouseCellMotion = entry.mouse;
  // The board sets the window title to call the operator; the one before
  // comes back when the program ends.
  options.titleStack = !quiet && entry.name == "board";
  // Unless -theme or COLORFGBG settled it, the terminal's own background
  // colour picks the palette before the first frame.
  if (tui::paletteAsksTerminal(theme, base::env("COLORFGBG"))) {
    options.onBackground = [theme](std::optional<term::RgbColor> background) {
      tui::choosePalette(theme, background);
    };
  }
  auto ran = term::run(frame, options);
  client.abandon();
  int status = ran ? 0 : fail(ran.error());
  std::fflush(nullptr);
  std::_Exit(status);
}

// Start-up's lookups: the project or the task the screen needs, into
// `context`; the failure is the line to print.
std::expected<void, std::string> resolveNeeds(const screenEntry& screen, startContext& context) {
  const tui::commandLine& flags = context.flags;
  if (screen.need == needs::project) {
    // Without -project, the project of the folder, as bin/office adopted it.
    std::expected<std::optional<std::string>, std::string> projectFile = std::nullopt;
    if (flags.project.empty()) projectFile = tui::readProjectFile(context.folder);
    auto ref = tui::projectToResolve(flags.project, projectFile);
    if (!ref) return std::unexpected(ref.error());
    auto project = context.client.ResolveProject(*ref);
    if (!project) return std::unexpected(project.error().message);
    context.project = std::move(*project);
  }
  if (screen.need == needs::task || (screen.need == needs::taskIfGiven && !flags.issue.empty())) {
    auto task = tui::resolveIssue(context.client, flags.issue);
    if (!task) return std::unexpected(task.error().message);
    context.task = std::move(*task);
  }
  return {};
}

// How long start-up's lookups go without a word on the terminal.
constexpr std::chrono::seconds quietWait{1};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = tui::parseCommandLine(args);
  if (!parsed) {
    std::string usage = tui::commandLineUsage();
    if (parsed.error().help) {
      std::fputs(usage.c_str(), stdout);
      return 0;
    }
    std::fputs((parsed.error().message + "\n" + usage).c_str(), stderr);
    return 2;
  }
  const tui::commandLine& flags = *parsed;
  if (flags.version) {
    std::puts(tui::versionLine(tui::buildinfo::version, tui::buildinfo::commit).c_str());
    return 0;
  }

  // The one use without the interface: the plain tree on standard output.
  const bool dump = flags.screen == "tree" && flags.dump;
  tui::choosePalette(flags.theme);
  // Unless a flag settles the glyphs, they follow the installed fonts. fc-list
  // can take a while on a machine with many fonts, so it runs beside the rest
  // of start-up, killed after a second, and is joined just before the first
  // frame; the dump draws no glyphs.
  std::future<int> nerdFonts;
  if (tui::glyphsAskFonts(flags.ascii, flags.icons) && !dump) {
    nerdFonts = tui::countNerdFonts(std::chrono::seconds(1));
  }

  // After the font count has started: only the client's thread uses what
  // this sets up.
  orvane::globalInit();
  // The missing key is reported before the screen name is even looked at.
  auto client = orvane::New();
  if (!client) return fail(client.error().message);

  tui::writesRefused = !orvane::UsingUserKey();
  if (tui::writesRefused) {
    std::fputs(
        "warning: ORVANE_BOARD_KEY is not set, so replies and status changes will be refused\n",
        stderr);
  }

  std::string folder = flags.folder.empty() ? currentFolder() : flags.folder;
  // The git banner's one command starts now and runs while the lookups wait
  // on the control plane; it is joined just before the first frame. The dump
  // draws no banner.
  std::future<tui::gitState> readiness;
  if (!dump) readiness = tui::readReadinessLater(folder);

  const screenEntry* screen = findScreen(flags.screen);
  if (screen == nullptr) {
    return fail(fmt::format("unknown screen {}: use {}", base::quote(flags.screen),
                            tui::joinScreens(" or ")));
  }

  startContext context{*client, flags, folder, std::nullopt, std::nullopt};
  auto resolved = [&] {
    // Only a terminal is told: standard error may be a log, and standard
    // output is never touched. The line is gone before this returns.
    std::optional<waitingLine> line;
    if (screen->need != needs::nothing && ::isatty(STDERR_FILENO)) {
      line.emplace(fmt::format("reaching Orvane at {}…", base::oneLine(client->BaseURL)),
                   quietWait);
    }
    return resolveNeeds(*screen, context);
  }();
  if (!resolved) return fail(resolved.error());

  if (dump) {
    auto dumped = tui::dumpTree(*client, *context.project);
    return dumped ? 0 : fail(dumped.error().message);
  }
  tui::insidePaneManager = tui::runningManager() != tui::paneManager::none;
  // The banner and the glyphs are only drawn, so they are joined just before
  // the first frame.
  auto joinDrawingFacts = [&readiness, &nerdFonts, ascii = flags.ascii, iconFlag = flags.icons] {
    tui::bannerText = tui::bannerFor(readiness.get());
    tui::chooseGlyphs(ascii, iconFlag, nerdFonts.valid() ? nerdFonts.get() : 0);
  };
  runScreen(*client, *screen, screen->build(context), flags.theme, flags.quiet, joinDrawingFacts);
}
