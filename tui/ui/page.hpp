// The frame the tabbed screens (work, project, repair, agents) draw in: a
// header line ("Work  ·  TSK-4 …   read 14:05:09"), one tabbed panel and a
// hint line; the height formula that their keys and their drawing share;
// and the overlays every screen opens over itself, kept in one ordered list
// that the keys and the drawing both consult.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/msg.hpp"
#include "tui/base/clock.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/notice.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

// ---- The page ----

// What a tabbed screen draws around its body.
struct page {
  std::string_view title;  // the screen's name: "Work"
  std::string subject;     // styled by the screen; drawn after the title and a dot
  std::string state;       // when what is shown was read, at the right
  std::string panelTitle;
  std::span<const std::string_view> tabs;
  int tab = 0;  // the active one
  // The hint line, or the notice that stands in for it; a notice of two
  // lines draws its first over the panel's bottom border.
  std::string footer;
};

// How many body lines the panel shows in a window `height` lines tall: all
// but the header and hint lines and the panel's two borders. The keys that
// scroll and the drawing both use this, so they agree on what is in view.
int pageBodyLines(int height);

// The header's right-hand word: "read hh:mm:ss" once something was read,
// else "last read failed" after a failure, else `waiting`.
std::string readState(base::Time readAt, bool failed, std::string_view waiting = "reading…");

// The header line: the title, a dot, the subject, and the muted state at the
// right edge, at least two spaces from the rest.
std::string pageHeader(const page& p, int width);

// Set once at start-up when the board key is not in this program's
// environment, so every write will be refused.
extern bool writesRefused;

// `header` with the read-only mark after it, for headers with nothing at
// the right.
std::string markReadOnly(std::string header);

// A screen's header: `left`, then `right` ending `margin` cells from the
// right edge, at least two spaces apart, with the read-only mark before
// `right`.
std::string headerLine(const std::string& left, const std::string& right, int width,
                       int margin = 1);

// The whole screen: header, the panel holding `lines` (the ones in view), and
// the footer.
std::string drawPage(const page& p, const std::vector<std::string>& lines, int width, int height);

// What a mouse event over a page drawn `width` × `height` asks for: a tab
// clicked on the panel's top border, or lines scrolled by the wheel.
struct pageMouse {
  std::optional<int> tab;
  int scroll = 0;
};
pageMouse pageMouseAt(const page& p, int width, int height, const term::MouseMsg& m);

// What the mouse asked of a page whose active tab is `tab`: another tab
// clicked goes to `toTab`, each line of a wheel notch to `move`.
term::Cmd followPageMouse(const pageMouse& asked, int tab,
                          const std::function<term::Cmd(int next)>& toTab,
                          const std::function<term::Cmd(motion)>& move);

// The lines one notch of the mouse wheel scrolls: −3 up, 3 down; nullopt
// for any other event.
std::optional<int> wheelLines(const term::MouseMsg& m);

// The lines of `body` in view at `scroll`, which is held to the panel first.
std::vector<std::string> linesInView(const std::vector<std::string>& body, scrollOffset& scroll,
                                     int height);

// ---- Overlays ----

// A box drawn over the screen while it is open, taking every key meanwhile.
struct overlay {
  bool open = false;
  std::function<term::Cmd(const std::string& key)> key;
  std::function<std::string()> draw;
};

// The first open overlay of `list` takes the key: its answer, or nullopt
// when none is open and the screen's own keys apply.
std::optional<term::Cmd> overlayKey(const std::vector<overlay>& list, const std::string& key);

// Whether any overlay of `list` is open.
bool overlayOpen(const std::vector<overlay>& list);

// The first open overlay's drawing, or nullopt when none is open.
std::optional<std::string> overlayView(const std::vector<overlay>& list);

// The key help as an overlay: the motion keys scroll it (`scroll`), any
// other key closes it.
overlay helpOverlayEntry(bool& showHelp, scrollOffset& scroll, std::function<std::string()> draw);

// The tool menu as an overlay over a `width` × `height` screen: "enter"
// opens the chosen tool in a pane beside this one, rooted in `folder`, and a
// tool that cannot open says why in `failed`.
overlay toolMenuEntry(bool& open, int& at, const std::string& folder, failureNotice& failed,
                      int width, int height);

// The tab strip's row of a key table: ( ) [ ] h l and tab step from `tab`
// among `count` (round past the ends when `wrap`); a step that lands on
// another tab goes to `toTab`.
binding tabStripBinding(int tab, int count, bool wrap, std::function<term::Cmd(int next)> toTab,
                        std::string_view what = "the next tab, the previous tab");

// The "t" row of a key table: opens the tool menu (`open`).
binding toolMenuBinding(bool& open);

// The "g" row: lazygit in a pane beside this one, rooted in `folder`; a pane
// that cannot open says why in `failed`.
binding lazygitBinding(const std::string& folder, failureNotice& failed);

}  // namespace tui
