// The one-line warning across the top of every screen when the project folder
// is not ready for agent worktrees, and the thin model that draws it.
#pragma once

#include <memory>
#include <string>

#include "term/msg.hpp"
#include "tui/local/gitinfo.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace tui {

// Set once at start-up, before the first frame, from the folder's readiness;
// empty means no banner.
extern std::string bannerText;

// The warning for a folder's git facts; empty when the folder is ready.
std::string bannerFor(const gitState& g);

// The banner drawn exactly `width` cells wide in the warning colours, cut with
// "…" when the text is wider; empty when `width` is below 1.
std::string bannerLine(const std::string& text, int width);

// Wraps a screen: the banner takes the place of the screen's first line once
// the window size is known, and the whole view is cut to the window height.
// In a window smaller than the screen needs (`least`) the screen shows only
// its size guard, and the banner is left out so the guard shows whole.
class bannerModel : public term::Model {
 public:
  explicit bannerModel(std::unique_ptr<term::Model> inner, screenSize least = fullScreen);

  term::Cmd init() override;
  term::Cmd update(const term::Msg& msg) override;
  std::string view() override;

  std::unique_ptr<term::Model> inner;
  screenSize least;
  int width = 0;
  int height = 0;
};

}  // namespace tui
