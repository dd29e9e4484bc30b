/*
 * Puts a one-line git warning in place of each screen's top line while the project folder is not
 * ready for agent worktrees. bannerFor turns the folder's git facts into the text kept in
 * bannerText, and bannerLine paints it one window wide. bannerModel passes init and every message
 * through to the wrapped screen, keeping only the window size, which view uses to swap the banner
 * in.
 */
#include "tui/ui/banner.hpp"

#include "term/style.hpp"
#include "term/width.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace tui {

std::string bannerText;

std::string bannerFor(const gitState& g) {
  if (g.ready()) return "";
  if (!g.IsRepo) {
    return "no worktrees — this folder is not a git repository · Project>project → git";
  }
  // With a repository and a commit present, the .gitignore entry is the cause this reports for a
  // folder that is still not ready.
  if (g.HasCommit) {
    return "commit will swallow the worktrees — .orvane/ is not in .gitignore · "
           "Project>project → git";
  }
  return "no worktrees — this repository has no commit · Project>project → git";
}

std::string bannerLine(const std::string& text, int width) {
  if (width < 1) return "";
  term::Style style{.fg = active.Warning, .bg = active.Surface, .width = width};
  return style.render(fit(text, width));
}

bannerModel::bannerModel(std::unique_ptr<term::Model> inner, screenSize least)
    : inner(std::move(inner)), least(least) {}

term::Cmd bannerModel::init() {
  return inner->init();
}

term::Cmd bannerModel::update(const term::Msg& msg) {
  if (const auto* size = msg.as<term::WindowSizeMsg>()) {
    width = size->width;
    height = size->height;
  }
  // The screen sees the whole window: it draws its full height and loses its
  // top line to the banner.
  return inner->update(msg);
}

std::string bannerModel::view() {
  std::string screen = inner->view();
  // Before the first size message width is 0, and a too-small window shows the screen's size
  // guard, which must stay whole; either way the screen is returned untouched.
  if (bannerText.empty() || width < 1 || !least.fits(width, height)) return screen;
  std::vector<std::string_view> lines = term::splitLines(screen);
  std::vector<std::string_view> out;
  std::string banner = bannerLine(bannerText, width);
  out.push_back(banner);
  // A one-line screen keeps its line under the banner; a taller one gives up its first line, so a
  // 24-line view at height 24 stays 24 lines.
  if (lines.size() == 1) {
    out.push_back(lines.front());
  } else {
    out.insert(out.end(), lines.begin() + 1, lines.end());
  }
  if (height > 0 && out.size() > static_cast<std::size_t>(height)) out.resize(height);
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += out[i];
  }
  return joined;
}

}  // namespace tui
