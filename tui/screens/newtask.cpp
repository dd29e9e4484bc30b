#include "tui/screens/newtask.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "tui/base/text.hpp"
#include "tui/tasks/description.hpp"
#include "tui/tasks/resolve.hpp"
#include "tui/ui/loads.hpp"

namespace tui {

namespace {

constexpr int fieldCount = static_cast<int>(fieldNames.size());
constexpr int inputLimit = 1000;

// The five fields as one submission takes them, trimmed.
struct newTaskValues {
  std::string title;
  std::string body;
  std::string blocker;
  std::string command;
  std::string assign;
};

bool wantsAssignment(std::string_view answer) {
  std::string lower = base::toLower(answer);
  return lower == "yes" || lower == "y";
}

// The steps after creation, on `out.issue`, each only when the one before it
// succeeded. The blocker is set when the field names one other than the one
// already set (`out.blocked`): a corrected blocker replaces the old one, as
// SetBlockers replaces the whole list, and an emptied field leaves whatever
// was set alone rather than guessing the operator meant to remove it.
void finishTask(const orvane::Client& client, const std::string& agent, const newTaskValues& v,
                createdMsg& out) {
  const std::string& made = out.issue.Identifier;
  if (!v.blocker.empty() && v.blocker != out.blocked) {
    auto blocker = resolveIssue(client, v.blocker);
    if (!blocker) {
      out.err = fmt::format("created {}, but no task matches {}", made, base::quote(v.blocker));
      return;
    }
    if (auto set = client.SetBlockers(out.issue.ID, {blocker->ID}); !set) {
      out.err =
          fmt::format("created {}, but the blocker was refused: {}", made, set.error().message);
      return;
    }
    out.blocked = v.blocker;
  }
  if (wantsAssignment(v.assign)) {
    if (auto assigned = client.Assign(out.issue.ID, agent); !assigned) {
      out.err = fmt::format("created {}, but the assignment was refused: {}", made,
                            assigned.error().message);
      return;
    }
    out.assigned = true;
  }
}

// Once the task exists, a failure names it; the form then remembers it, so
// the next enter finishes this task instead of making a second one.
createdMsg createTask(const orvane::Client& client, const orvane::Project& proj,
                      const std::string& agent, const newTaskValues& v) {
  createdMsg out;
  auto created = client.CreateTask({.Title = v.title,
                                    .Description = buildDescription(v.body, v.command, v.blocker),
                                    .ProjectID = proj.ID});
  if (!created) {
    out.err = created.error().message;
    return out;
  }
  out.issue = std::move(*created);
  finishTask(client, agent, v, out);
  return out;
}

// The steps `task` still owes; its title, body and command were sent when
// it was created and are not sent again.
createdMsg finishUnfinished(const orvane::Client& client, const std::string& agent,
                            const unfinishedTask& task, const newTaskValues& v) {
  createdMsg out;
  out.updated = true;
  out.issue.ID = task.id;
  out.issue.Identifier = task.identifier;
  out.blocked = task.blocked;
  finishTask(client, agent, v, out);
  return out;
}

}  // namespace

int fieldWidth(int width) {
  // The panel's body is four cells narrower; the field is drawn after three
  // blanks and its cursor takes one cell past the text.
  const int room = formPanelWidth(width) - 4 - 3 - 1;
  return std::max(20, std::min({70, width - 12, room}));
}

newTaskModel::newTaskModel(orvane::Client c, orvane::Project p, std::string a)
    : client(std::move(c)), proj(std::move(p)), agent(std::move(a)) {
  for (term::TextInput& input : inputs) {
    input.prompt.clear();
    input.placeholder.clear();
    input.charLimit = inputLimit;
  }
  // The blink this starts is the one init hands the loop.
  inputs[titleField].focus();
}

std::unique_ptr<newTaskModel> newTaskForm(orvane::Client client, orvane::Project project,
                                          std::string agentID) {
  return std::make_unique<newTaskModel>(std::move(client), std::move(project), std::move(agentID));
}

term::Cmd newTaskModel::init() {
  return inputs[static_cast<std::size_t>(focus)].blink();
}

std::string newTaskModel::value(int field) const {
  return std::string(base::trimSpace(inputs[static_cast<std::size_t>(field)].value()));
}

bool newTaskModel::formEmpty() const {
  return std::all_of(inputs.begin(), inputs.end(),
                     [](const term::TextInput& input) { return input.value().empty(); });
}

term::Cmd newTaskModel::submit() const {
  newTaskValues v{value(titleField), value(bodyField), value(blockerField), value(commandField),
                  value(assignField)};
  if (unfinished) {
    return [client = client, agent = agent, task = *unfinished, v = std::move(v)]() -> term::Msg {
      return finishUnfinished(client, agent, task, v);
    };
  }
  return [client = client, proj = proj, agent = agent, v = std::move(v)]() -> term::Msg {
    return createTask(client, proj, agent, v);
  };
}

std::string newTaskModel::descriptionPreview() const {
  std::string text = buildDescription(value(bodyField), value(commandField), value(blockerField));
  if (base::trimSpace(text).empty()) return "nothing written yet";
  return text;
}

term::Cmd newTaskModel::focusOn(int field) {
  inputs[static_cast<std::size_t>(focus)].blur();
  focus = field;
  return inputs[static_cast<std::size_t>(focus)].focus();
}

term::Cmd newTaskModel::update(const term::Msg& msg) {
  term::Cmd cmd = route(msg);
  // A form emptied by hand starts a new task; the one made before keeps
  // what it has.
  if (unfinished && formEmpty()) unfinished.reset();
  return cmd;
}

term::Cmd newTaskModel::route(const term::Msg& msg) {
  if (resized(msg, width, height)) {
    for (term::TextInput& input : inputs) input.width = fieldWidth(width);
    return {};
  }
  if (auto* created = msg.as<createdMsg>()) return onCreated(*created);
  if (auto* key = msg.as<term::KeyMsg>()) {
    if (askDiscard) return onDiscardKey(*key);
    if (auto taken = overlayKey(overlays(), key->key)) return *taken;
    // The narrow layout's other tabs hide the fields: keys there must not
    // edit what the operator cannot see.
    if (reading()) {
      if (key->paste) return {};
      return pressKey(readingKeys(), key->key).value_or(term::Cmd{});
    }
    // Pasted text is text for the field, whatever it spells; so are the
    // keys the form does not answer.
    if (!key->paste && key->kind == term::KeyKind::Control) {
      if (auto answered = pressKey(formKeys(), key->key)) return *answered;
    }
  }
  // Typing, pastes and the cursor's blink ticks.
  return inputs[static_cast<std::size_t>(focus)].update(msg);
}

bool newTaskModel::reading() const {
  return width < wideFrom && tab != formTab;
}

std::vector<overlay> newTaskModel::overlays() {
  return {helpOverlayEntry(showHelp, helpScroll, [this] { return helpView(); })};
}

keyTable newTaskModel::formKeys() {
  return {
      {.keys = {"tab", "down"},
       .shown = "tab  ↓",
       .what = "the next field",
       .act = [this](std::string_view) { return focusOn((focus + 1) % fieldCount); }},
      {.keys = {"shift+tab", "up"},
       .shown = "shift+tab  ↑",
       .what = "the field before",
       .act = [this](std::string_view) { return focusOn((focus + fieldCount - 1) % fieldCount); }},
      {.keys = {"enter"},
       .what = "the next field; on the last one, write the task to Orvane",
       .act =
           [this](std::string_view) {
             return focus < fieldCount - 1 ? focusOn(focus + 1) : onEnterLast();
           }},
      {.keys = {"ctrl+n", "ctrl+p"},
       .shown = "ctrl+n ctrl+p",
       .what = "narrow windows: the next tab, the previous one (guidance, preview)",
       .act = [this](std::string_view k) { return turnTab(k == "ctrl+n" ? 1 : -1); }},
      // The fields take the arrows and letters, so the wide layout's
      // guidance panel scrolls by the page keys.
      {.keys = {"pgup", "pgdown"},
       .shown = "PgUp PgDn",
       .what = "wide windows: scroll the guidance beside the form",
       .act = [this](std::string_view k) -> term::Cmd {
         if (width < wideFrom) return {};
         guidanceScroll.move(k == "pgdown" ? motion::pageDown : motion::pageUp,
                             std::max(1, pageRows() - 1));
         return {};
       }},
      {.keys = {"esc"},
       .what = "leave; a form with something typed asks first",
       .act = [this](std::string_view) { return onEsc(); }},
      {.keys = {"f1"},
       .what = "this list",
       .act = [this](std::string_view) -> term::Cmd {
         showHelp = true;
         return {};
       }},
      {.keys = {"ctrl+c"},
       .what = "leave at once",
       .act = [](std::string_view) { return term::quit(); }},
  };
}

keyTable newTaskModel::readingKeys() {
  keyTable table{
      {.keys = {"ctrl+n", "ctrl+p"},
       .shown = "ctrl+n ctrl+p",
       .what = "the next tab, the previous one",
       .act = [this](std::string_view k) { return turnTab(k == "ctrl+n" ? 1 : -1); }},
      {.keys = {"esc"},
       .what = "back to the form",
       .act = [this](std::string_view) { return toForm(); }},
  };
  addMotions(table, "scroll the text", [this](motion m) -> term::Cmd {
    scrollOffset& scroll = tab == guidanceTab ? guidanceScroll : previewScroll;
    scroll.move(m, std::max(1, pageRows() - 1));
    return {};
  });
  table.push_back(
      {.keys = {"?"}, .what = "this list", .act = [this](std::string_view) -> term::Cmd {
         showHelp = true;
         return {};
       }});
  table.push_back({.keys = {"ctrl+c"}, .what = "leave at once", .act = [](std::string_view) {
                     return term::quit();
                   }});
  return table;
}

term::Cmd newTaskModel::turnTab(int by) {
  const int count = static_cast<int>(authorTabs.size());
  tab = (tab + by + count) % count;
  return {};
}

term::Cmd newTaskModel::toForm() {
  tab = formTab;
  return focusOn(focus);
}

term::Cmd newTaskModel::onEsc() {
  if (tab != formTab) return toForm();
  if (formEmpty()) return term::quit();
  askDiscard = true;
  return {};
}

term::Cmd newTaskModel::onDiscardKey(const term::KeyMsg& key) {
  // Other keys, pastes too, wait for the answer; ctrl+c stays the way out
  // that never asks.
  if (key.paste) return {};
  if (key.key == "ctrl+c") return term::quit();
  const confirmAnswer answer = confirmKey(key.key);
  if (answer == confirmAnswer::yes) return term::quit();
  if (answer == confirmAnswer::no) askDiscard = false;
  return {};
}

term::Cmd newTaskModel::onEnterLast() {
  // A task already made owes only its blocker and assignment; its title was
  // sent with it.
  if (!unfinished && value(titleField).empty()) {
    err = "a task needs a title";
    return focusOn(titleField);
  }
  if (busy) return {};
  busy = true;
  err.reset();
  return submit();
}

term::Cmd newTaskModel::onCreated(const createdMsg& created) {
  busy = false;
  if (created.err) {
    err = created.err;
    if (!created.issue.ID.empty()) {
      unfinished = unfinishedTask{created.issue.ID, created.issue.Identifier, created.blocked};
    }
    return {};
  }
  unfinished.reset();
  result = (created.updated ? "updated " : "created ") + created.issue.Identifier;
  if (!created.blocked.empty()) result += ", waiting on " + created.blocked;
  if (created.assigned) result += ", handed to an agent which will start on its own";
  for (term::TextInput& input : inputs) input.setValue("");
  tab = formTab;
  return focusOn(titleField);
}

}  // namespace tui
