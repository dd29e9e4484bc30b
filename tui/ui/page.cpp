/*
 * Lays out a tabbed screen and answers its mouse and overlay keys. drawPage stacks the header, a
 * panel two lines shorter than the window, and the footer. pageMouseAt turns a mouse event into a
 * tab or a scroll, which followPageMouse then applies. Keys and drawing search the overlay list in
 * the same order, so the first open entry is both the one asked and the one drawn. The overlay and
 * binding builders capture their flags, folder and notice by reference, so those must outlive the
 * entries.
 */
#include "tui/ui/page.hpp"

#include <algorithm>
#include <cstdlib>

#include "term/width.hpp"
#include "tui/local/toolpane.hpp"
#include "tui/local/workspaces.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/theme.hpp"

namespace tui {

// Four lines go to the header, the hint line and the panel's two borders: height 30 gives 26. A
// window of 4 lines or fewer still gets 1.
int pageBodyLines(int height) {
  return std::max(height - 4, 1);
}

std::string readState(base::Time readAt, bool failed, std::string_view waiting) {
  // A default Time means nothing has been read yet.
  if (readAt != base::Time{}) return "read " + base::clockTime(readAt);
  return failed ? "last read failed" : std::string(waiting);
}

std::string pageHeader(const page& p, int width) {
  return headerLine(titleStyle.render(p.title) + muted("  ·  ") + p.subject, muted(p.state), width);
}

bool writesRefused = false;

namespace {

// "read-only" while writes are refused, so the operator knows before acting;
// else empty.
std::string readOnlyMark() {
  return writesRefused ? muted("read-only") : std::string();
}

}  // namespace

std::string markReadOnly(std::string header) {
  std::string mark = readOnlyMark();
  return mark.empty() ? header : header + muted("  ·  ") + mark;
}

std::string headerLine(const std::string& left, const std::string& right, int width, int margin) {
  std::string mark = readOnlyMark();
  std::string shown = mark.empty() ? right : mark + "  " + right;
  // The sides always get at least two spaces between them, so on a narrow width the line runs past
  // it. For example, width 80, left 30 cells, shown 20 and margin 1 leave 29 spaces.
  int spaces = std::max(2, width - term::printedWidth(left) - term::printedWidth(shown) - margin);
  return left + std::string(static_cast<std::size_t>(spaces), ' ') + shown;
}

namespace {

// The panel a page draws its body in, on the window's second line.
panel pagePanel(const page& p, int width, int height) {
  return {.title = p.panelTitle,
          .tabs = {p.tabs.begin(), p.tabs.end()},
          .active = p.tab,
          .focused = true,
          .width = width,
          .height = height - 2};
}

}  // namespace

std::string drawPage(const page& p, const std::vector<std::string>& lines, int width, int height) {
  std::string box = render(pagePanel(p, width, height), lines);
  // For a two-line footer, erase drops everything from the box's last newline, which is its bottom
  // border. The footer's first line then takes that border's place.
  if (p.footer.find('\n') != std::string::npos) box.erase(box.rfind('\n'));
  return pageHeader(p, width) + "\n" + box + "\n" + p.footer;
}

pageMouse pageMouseAt(const page& p, int width, int height, const term::MouseMsg& m) {
  if (auto lines = wheelLines(m)) return {.scroll = *lines};
  // Only a left press on row 1 counts: that row is the panel's top border with the tab strip, just
  // under the header.
  if (m.button != term::MouseButton::Left || m.action != term::MouseAction::Press || m.y != 1) {
    return {};
  }
  return {.tab = tabAt(pagePanel(p, width, height), m.x)};
}

term::Cmd followPageMouse(const pageMouse& asked, int tab,
                          const std::function<term::Cmd(int next)>& toTab,
                          const std::function<term::Cmd(motion)>& move) {
  // A click on another tab wins. Otherwise each wheel line calls move once (−3 gives three ups),
  // and no command is returned.
  if (asked.tab && *asked.tab != tab) return toTab(*asked.tab);
  for (int i = 0; i < std::abs(asked.scroll); ++i)
    move(asked.scroll < 0 ? motion::up : motion::down);
  return {};
}

std::optional<int> wheelLines(const term::MouseMsg& m) {
  if (m.action != term::MouseAction::Press) return std::nullopt;
  if (m.button == term::MouseButton::WheelUp) return -3;
  if (m.button == term::MouseButton::WheelDown) return 3;
  return std::nullopt;
}

std::vector<std::string> linesInView(const std::vector<std::string>& body, scrollOffset& scroll,
                                     int height) {
  const int shown = pageBodyLines(height);
  // The offset is held to the body's size and the lines shown before slicing, so the view cannot
  // run past the end.
  return linesFrom(body, scroll.clampTo(static_cast<int>(body.size()), shown), shown);
}

std::optional<term::Cmd> overlayKey(const std::vector<overlay>& list, const std::string& key) {
  for (const overlay& o : list) {
    // Only the first open overlay is asked, even when a later one is also open.
    if (o.open) return o.key(key);
  }
  return std::nullopt;
}

bool overlayOpen(const std::vector<overlay>& list) {
  return std::ranges::any_of(list, [](const overlay& o) { return o.open; });
}

std::optional<std::string> overlayView(const std::vector<overlay>& list) {
  for (const overlay& o : list) {
    if (o.open) return o.draw();
  }
  return std::nullopt;
}

overlay helpOverlayEntry(bool& showHelp, scrollOffset& scroll, std::function<std::string()> draw) {
  // open is copied when the entry is built, so the list has to be built again after showHelp
  // changes.
  return {.open = showHelp,
          .key = [&showHelp, &scroll](const std::string& k) -> term::Cmd {
            // Motion keys scroll the help, with 10 as the step. Any other key goes to
            // helpTakesKey, and the scroll returns to the top for the next opening.
            if (auto m = motionOf(k)) {
              scroll.move(*m, 10);
            } else {
              helpTakesKey(showHelp);
              scroll.top();
            }
            return {};
          },
          .draw = std::move(draw)};
}

overlay toolMenuEntry(bool& open, int& at, const std::string& folder, failureNotice& failed,
                      int width, int height) {
  return {.open = open,
          .key = [&open, &at, &folder, &failed](const std::string& k) -> term::Cmd {
            // toolMenuKey yields a tool only when one is chosen. Its outcome is recorded as "tool
            // pane", so a failure shows and a later success clears it.
            if (auto chosen = toolMenuKey(k, open, at)) {
              failed.record("tool pane", openTool(folder, *chosen));
            }
            return {};
          },
          .draw = [&at, width, height] { return toolMenu(at, width, height); }};
}

binding tabStripBinding(int tab, int count, bool wrap, std::function<term::Cmd(int next)> toTab,
                        std::string_view what) {
  return {.keys = {"]", ")", "l", "tab", "[", "(", "h"},
          .shown = "( ) [ ] h l tab",
          .what = what,
          .act = [tab, count, wrap, toTab = std::move(toTab)](std::string_view k) -> term::Cmd {
            // tabStep turns the key into a step, and stepTab moves among count tabs, wrapping only
            // when asked. A step that stays on the same tab returns no command.
            const int next = stepTab(tab, tabStep(k, true), count, wrap);
            return next != tab ? toTab(next) : term::Cmd{};
          }};
}

binding toolMenuBinding(bool& open) {
  return {.keys = {"t"},
          .what = "open a tool pane here (lazygit, yazi, nvim, …)",
          .act = [&open](std::string_view) -> term::Cmd {
            // This only sets the flag; the tool menu overlay built from it then takes the keys.
            open = true;
            return {};
          },
          .needsPanes = true};
}

binding lazygitBinding(const std::string& folder, failureNotice& failed) {
  return {.keys = {"g"},
          .what = "lazygit in a pane beside this one",
          .act = [&folder, &failed](std::string_view) -> term::Cmd {
            // This uses the same "tool pane" action as the menu, so either route's success clears
            // the other's failure.
            failed.record("tool pane", openTool(folder, "lazygit"));
            return {};
          },
          .needsPanes = true};
}

}  // namespace tui
