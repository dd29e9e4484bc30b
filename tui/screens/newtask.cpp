#include "tui/screens/newtask.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "tui/base/text.hpp"
#include "tui/tasks/description.hpp"
#include "tui/tasks/resolve.hpp"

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

// Each step runs only when the one before it succeeded; once the task
// exists, a failure names it, since resubmitting would make a second one.
createdMsg createTask(const orvane::Client& client, const orvane::Project& proj,
                      const std::string& agent, const newTaskValues& v) {
  createdMsg out;
  out.blocked = v.blocker;
  auto created = client.CreateTask({.Title = v.title,
                                    .Description = buildDescription(v.body, v.command, v.blocker),
                                    .ProjectID = proj.ID});
  if (!created) {
    out.err = created.error().message;
    return out;
  }
  out.issue = std::move(*created);
  const std::string& made = out.issue.Identifier;
  if (!v.blocker.empty()) {
    auto blocker = resolveIssue(client, v.blocker);
    if (!blocker) {
      out.err = fmt::format("created {}, but no task matches {}", made, base::quote(v.blocker));
      return out;
    }
    if (auto set = client.SetBlockers(out.issue.ID, {blocker->ID}); !set) {
      out.err =
          fmt::format("created {}, but the blocker was refused: {}", made, set.error().message);
      return out;
    }
  }
  if (wantsAssignment(v.assign)) {
    if (auto assigned = client.Assign(out.issue.ID, agent); !assigned) {
      out.err = fmt::format("created {}, but the assignment was refused: {}", made,
                            assigned.error().message);
      return out;
    }
    out.assigned = true;
  }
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

term::Cmd newTaskModel::submit() const {
  newTaskValues v{value(titleField), value(bodyField), value(blockerField), value(commandField),
                  value(assignField)};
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
  if (auto* size = msg.as<term::WindowSizeMsg>()) {
    width = size->width;
    height = size->height;
    for (term::TextInput& input : inputs) input.width = fieldWidth(width);
    return {};
  }
  if (auto* created = msg.as<createdMsg>()) return onCreated(*created);
  if (auto* key = msg.as<term::KeyMsg>()) {
    // Pasted text is text for the field, whatever it spells.
    if (!key->paste && key->kind == term::KeyKind::Control) return onKey(*key);
  }
  // Typing, pastes and the cursor's blink ticks.
  return inputs[static_cast<std::size_t>(focus)].update(msg);
}

term::Cmd newTaskModel::onKey(const term::KeyMsg& key) {
  const std::string& k = key.key;
  if (k == "tab" || k == "down") return focusOn((focus + 1) % fieldCount);
  if (k == "shift+tab" || k == "up") return focusOn((focus + fieldCount - 1) % fieldCount);
  if (k == "enter") {
    if (focus < fieldCount - 1) return focusOn(focus + 1);
    return onEnterLast();
  }
  if (k == "ctrl+n") {
    tab = (tab + 1) % static_cast<int>(authorTabs.size());
    return {};
  }
  if (k == "ctrl+p") {
    tab = (tab + 2) % static_cast<int>(authorTabs.size());
    return {};
  }
  if (k == "esc") {
    if (tab == formTab) return term::quit();
    tab = formTab;
    return focusOn(focus);
  }
  if (k == "ctrl+c") return term::quit();
  return inputs[static_cast<std::size_t>(focus)].update(key);
}

term::Cmd newTaskModel::onEnterLast() {
  if (value(titleField).empty()) {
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
    return {};
  }
  result = "created " + created.issue.Identifier;
  if (!created.blocked.empty()) result += ", waiting on " + created.blocked;
  if (created.assigned) result += ", handed to an agent which will start on its own";
  for (term::TextInput& input : inputs) input.setValue("");
  tab = formTab;
  return focusOn(titleField);
}

}  // namespace tui
