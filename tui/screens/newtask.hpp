// The new task form: five fields that write one task into the project, link
// it to a task that must finish first and, when asked, hand it to an agent.
// Beside the form it explains each field and shows the description exactly
// as the agent will receive it. This half holds the model, its keys and the
// creation command; newtaskview.cpp draws it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.hpp"
#include "term/textinput.hpp"
#include "tui/orvane/client.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

// The tabs of the narrow layout, in order.
inline constexpr std::array<std::string_view, 3> authorTabs{"form", "guidance", "preview"};
enum authorTab { formTab, guidanceTab, previewTab };

// The fields in order, each with the hint shown under it while it has focus.
inline constexpr std::array<std::string_view, 5> fieldNames{
    "Title", "What it must do", "Must finish first", "A command that proves it (optional)",
    "Assign to an agent"};
inline constexpr std::array<std::string_view, 5> fieldHints{
    "one line, the thing to be done", "details the agent needs: files, behaviour, limits",
    "identifier of a task that must finish first, or empty",
    "leave empty and the agent decides how to check its own work",
    "yes, to hand it to the configured agent after the blocker is set"};
enum newTaskField { titleField, bodyField, blockerField, commandField, assignField };

// From 120 columns the form, the guidance and the preview stand side by side.
inline constexpr int wideFrom = 120;

// The width of the panel that holds the form (newtaskview.cpp).
int formPanelWidth(int width);

// The fields' display width: at most 70 cells and 12 fewer than the window,
// at least 20, and never more than the form's panel holds beside the
// field's indent and its cursor, so the cursor never hides behind the edge.
int fieldWidth(int width);

// The result of one submission. `issue` is empty when the task was not
// created; an error after creation still carries it. A submission that
// finishes a task made before carries only its id and identifier.
struct createdMsg {
  orvane::Issue issue;
  std::string blocked;  // the blocker the task now waits on, as typed, trimmed; empty for none
  bool assigned = false;
  bool updated = false;  // finished a task made before rather than creating one
  std::optional<std::string> err;
};

// A task this form created whose later steps failed or were not reached.
// The assignment, being the last step, is always still owed; the blocker is
// owed while the field names another than `blocked`.
struct unfinishedTask {
  std::string id;
  std::string identifier;
  std::string blocked;  // the blocker already set, as typed; empty for none
};

class newTaskModel : public term::Model {
 public:
  newTaskModel(orvane::Client client, orvane::Project proj, std::string agent);

  term::Cmd init() override;
  term::Cmd update(const term::Msg& msg) override;
  std::string view() override;

  // The creation command for the fields as they are now: create, resolve and
  // set the blocker, assign; in that order, each only after the one before
  // it succeeded. With a task already made (`unfinished`) it creates
  // nothing and does only the steps that task still owes.
  term::Cmd submit() const;

  // The description the fields would produce now, or "nothing written yet".
  std::string descriptionPreview() const;

  // Drawing (newtaskview.cpp); `width` is the width the lines are built for.
  std::string headerLine() const;
  std::string footerLine();
  std::string helpView();
  std::vector<std::string> formLines() const;
  std::vector<std::string> guidanceLines(int width) const;
  std::vector<std::string> previewLines(int width) const;

  orvane::Client client;
  orvane::Project proj;
  std::string agent;
  std::array<term::TextInput, 5> inputs;
  int focus = titleField;
  std::optional<std::string> err;
  bool busy = false;
  std::string result;
  // Set from a failure after creation until a success or an emptied form.
  std::optional<unfinishedTask> unfinished;
  bool askDiscard = false;  // esc on a filled form asks before leaving
  int tab = formTab;
  scrollOffset guidanceScroll;  // the guidance tab, and the wide layout's guidance panel
  scrollOffset previewScroll;   // the preview tab
  bool showHelp = false;
  scrollOffset helpScroll;
  int width = 0;
  int height = 0;

  // The form's keys (the letters, "?" and "q" among them, go into the
  // field) and the keys of the narrow layout's reading tabs, where nothing
  // is typed; the help lists both.
  keyTable formKeys();
  keyTable readingKeys();
  // Whether the keys are the reading tabs' now.
  bool reading() const;

  // Whether every field is empty, white space counting as typed.
  bool formEmpty() const;
  // The lines the scrolled text shows at once in the current layout: the
  // guidance panel's when wide, the tab's body when narrow.
  int pageRows() const;

 private:
  term::Cmd route(const term::Msg& msg);
  term::Cmd onDiscardKey(const term::KeyMsg& key);
  std::vector<overlay> overlays();
  term::Cmd turnTab(int by);
  term::Cmd toForm();
  term::Cmd onEsc();
  term::Cmd onCreated(const createdMsg& created);
  term::Cmd onEnterLast();
  // Takes focus from the field that has it and gives it to `field`.
  term::Cmd focusOn(int field);
  std::string value(int field) const;
};

// What start-up builds for `-screen new`: five empty fields, the title focused.
std::unique_ptr<newTaskModel> newTaskForm(orvane::Client client, orvane::Project project,
                                          std::string agentID);

}  // namespace tui
