#include "tui/screens/reply.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <utility>

#include "tui/base/clean.hpp"
#include "tui/base/paths.hpp"
#include "tui/base/text.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/rebuildkey.hpp"

namespace tui {

namespace {

constexpr auto refreshEvery = std::chrono::seconds(5);

// `asked` is the task reference, or why the project file could not say which.
replyThreadMsg loadThread(const orvane::Client& client,
                          const std::expected<std::string, std::string>& asked) {
  replyThreadMsg out;
  if (!asked) {
    // The error names the project file's path, which nothing cleaned.
    out.err = base::oneLine(asked.error());
    return out;
  }
  const std::string& ref = *asked;
  if (ref.empty()) {
    out.err = std::string(noTaskChosen);
    return out;
  }
  auto task = client.Issue(ref);
  if (!task) {
    out.err = task.error().message;
    return out;
  }
  auto comments = client.Comments(ref);
  if (!comments) {
    out.err = comments.error().message;
    return out;
  }
  out.task = std::move(*task);
  out.comments = std::move(*comments);
  // Without the agents the assignee reads "nobody yet"; the thread is what
  // the screen is about, so that failure is not reported.
  if (auto agents = client.Agents()) {
    for (const orvane::Agent& a : *agents) out.names[a.ID] = a.Name;
  }
  return out;
}

// Text for the box as typed or pasted: line breaks (however the terminal
// sent them) stay line breaks, a tab is two spaces as a typed one is, and the
// rest is cleaned as text from outside is (a paste may hold anything).
std::string boxText(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] == '\r') {
      out += '\n';
      if (i + 1 < typed.size() && typed[i + 1] == '\n') ++i;
    } else if (typed[i] == '\t') {
      out += "  ";
    } else {
      out += typed[i];
    }
  }
  return base::multiLine(out);
}

}  // namespace

replyModel::replyModel(orvane::Client c, std::string f, std::string i)
    : client(std::move(c)),
      folder(std::move(f)),
      issue(std::move(i)),
      explicitTask(!issue.empty()),
      scripts(base::exeDir()) {}

std::unique_ptr<term::Model> newReplyModel(orvane::Client client, std::string folder,
                                           std::string issueID) {
  return std::make_unique<replyModel>(std::move(client), std::move(folder), std::move(issueID));
}

term::Cmd replyModel::init() {
  return term::batch({loads.start(load()), tickEvery(refreshEvery), windowSizeRequest()});
}

term::Cmd replyModel::load() const {
  return [client = client, folder = folder, issue = issue,
          explicitTask = explicitTask]() -> term::Msg {
    // The watched task is read anew on every load, so the screen follows
    // the board.
    if (explicitTask) return loadThread(client, issue);
    return loadThread(client, watchedTask(folder));
  };
}

term::Cmd replyModel::send() const {
  // The task, text and status as they are now, when enter was pressed.
  return [client = client, id = task.ID, status = next,
          text = std::string(base::trimSpace(box))]() -> term::Msg {
    replySentMsg out{id, {}, std::nullopt};
    if (!status.empty()) {
      // The reply travels as the status change's comment: one request.
      auto changed = client.SetStatus(id, status, text);
      if (!changed) {
        out.err = changed.error().message;
        return out;
      }
      out.task = std::move(*changed);
    } else if (auto posted = client.PostComment(id, text); !posted) {
      out.err = posted.error().message;
      return out;
    }
    if (out.task.ID.empty()) {
      // Sent; the task read back only refreshes the header, and the next
      // load reads it anyway.
      if (auto read = client.Issue(id)) out.task = std::move(*read);
    }
    return out;
  };
}

term::Cmd replyModel::update(const term::Msg& msg) {
  term::Cmd next = handle(msg);  // first: it decides whether the screen waits
  return spin.follow(msg, std::move(next), waiting());
}

bool replyModel::waiting() const {
  return loads.running > 0;
}

term::Cmd replyModel::handle(const term::Msg& msg) {
  if (resized(msg, width, height)) return {};
  if (const auto* loaded = msg.as<replyThreadMsg>()) {
    loads.done();
    onThread(*loaded);
    return {};
  }
  if (const auto* sent = msg.as<replySentMsg>()) {
    onSent(*sent);
    if (sent->err) return {};
    return loads.start(load());
  }
  if (rebuildFailed(msg, failed)) return {};
  if (msg.is<tickMsg>()) {
    // Reading pauses while the operator writes; the timer keeps running.
    if (inBox) return tickEvery(refreshEvery);
    return term::batch({loads.onTick(load()), tickEvery(refreshEvery)});
  }
  if (const auto* key = msg.as<term::KeyMsg>()) return onKey(*key);
  if (const auto* mouse = msg.as<term::MouseMsg>()) return onMouse(*mouse);
  return {};
}

void replyModel::onThread(const replyThreadMsg& loaded) {
  // A failed read keeps what the screen showed; the next tick tries again.
  if (loaded.err) {
    err = loaded.err;
    return;
  }
  const bool first = readAt == base::Time{};
  const bool moved = loaded.task.ID != task.ID;
  const bool grew = loaded.comments.size() != thread.size();
  // Text written before the first answer is for the task it brings.
  if (moved && !task.ID.empty()) switchDraft(loaded.task.ID);
  task = loaded.task;
  names = loaded.names;
  thread = loaded.comments;
  readAt = std::chrono::system_clock::now();
  err.reset();
  // A new comment, or another task's thread, opens at its end.
  if (first || moved || grew) scroll.end();
}

void replyModel::switchDraft(const std::string& id) {
  if (!task.ID.empty() && (!box.empty() || !next.empty())) drafts[task.ID] = {box, next};
  replyDraft back;
  if (auto kept = drafts.find(id); kept != drafts.end()) {
    back = std::move(kept->second);
    drafts.erase(kept);
  }
  box = std::move(back.box);
  next = std::move(back.next);
  // Keys typed from now on must not land in another task's draft unseen.
  inBox = false;
}

void replyModel::onSent(const replySentMsg& sent) {
  sending = false;
  if (sent.err) {
    // The draft stays as it is, to be sent again.
    sentBox.clear();
    failed.fail("send", *sent.err);
    return;
  }
  failed.succeeded("send");
  // The screen may have moved to another task while the reply was on its
  // way; the sent draft is then the one put aside for its task.
  const bool here = sent.taskID == task.ID;
  auto aside = drafts.find(sent.taskID);
  replyDraft* draft = here ? nullptr : aside == drafts.end() ? nullptr : &aside->second;
  std::string* sentFrom = here ? &box : draft ? &draft->box : nullptr;
  // Only what was sent leaves the box: text typed while the reply was on
  // its way stays. When the sent part itself was edited meanwhile, the box
  // stays whole, so nothing typed is lost.
  if (sentFrom && sentFrom->starts_with(sentBox)) sentFrom->erase(0, sentBox.size());
  sentBox.clear();
  if (here) {
    if (!sent.task.ID.empty()) task = sent.task;
    next.clear();
    notice = "sent";
    inBox = inBox && !box.empty();
    return;
  }
  notice = "sent to " + (sent.task.Identifier.empty() ? sent.taskID : sent.task.Identifier);
  if (draft) {
    draft->next.clear();
    if (draft->box.empty()) drafts.erase(aside);
  }
}

term::Cmd replyModel::onKey(const term::KeyMsg& key) {
  failed.seen();
  if (inBox) return onComposerKey(key);
  // A paste is text for the box; pasted letters never act as keys.
  if (key.paste) return {};
  if (auto taken = overlayKey(overlays(), key.key)) return *taken;
  return pressKey(keys(), key.key).value_or(term::Cmd{});
}

term::Cmd replyModel::onMouse(const term::MouseMsg& mouse) {
  // An overlay covers the conversation; the mouse does not reach under it.
  if (overlayOpen(overlays())) return {};
  auto lines = wheelLines(mouse);
  // Only the thread scrolls; it lies below the header line and the task panel.
  const int top = 1 + taskPanelHeight();
  if (!lines || mouse.y < top || mouse.y >= top + threadHeight()) return {};
  for (int i = 0; i < std::abs(*lines); ++i) moveThread(*lines < 0 ? -1 : 1);
  return {};
}

std::vector<overlay> replyModel::overlays() {
  return {helpOverlayEntry(showHelp, helpScroll, [this] { return helpView(); })};
}

term::Cmd replyModel::onComposerKey(const term::KeyMsg& key) {
  const std::string& k = key.key;
  if (key.paste || key.kind == term::KeyKind::Text) {
    box += boxText(k);
  } else if (k == " ") {
    box += ' ';
  } else {
    return pressKey(composerKeys(), k).value_or(term::Cmd{});
  }
  return {};
}

keyTable replyModel::composerKeys() {
  auto typed = [this](std::string text) {
    return [this, text](std::string_view) -> term::Cmd {
      box += text;
      return {};
    };
  };
  return {
      {.keys = {"enter"},
       .what = "send the reply",
       .act = [this](std::string_view) { return sendBox(); }},
      {.keys = {"alt+enter"}, .what = "a new line inside the box", .act = typed("\n")},
      {.keys = {"tab"}, .what = "two spaces", .act = typed("  ")},
      {.keys = {"backspace"},
       .what = "erase the last letter",
       .act = [this](std::string_view) -> term::Cmd {
         base::dropLastCodePoint(box);
         return {};
       }},
      {.keys = {"esc"},
       .what = "close the box; what is written stays for later",
       .act = [this](std::string_view) -> term::Cmd {
         inBox = false;
         return {};
       }},
  };
}

term::Cmd replyModel::sendBox() {
  if (sending) return {};
  if (base::trimSpace(box).empty()) {
    notice = "nothing to send yet";
    return {};
  }
  if (task.ID.empty()) {
    notice = "no task chosen yet";
    return {};
  }
  sending = true;
  notice.clear();
  sentBox = box;
  return send();
}

keyTable replyModel::keys() {
  keyTable table{
      {.keys = {"enter", "tab"},
       .shown = "enter  tab",
       .what = "write a reply",
       .act = [this](std::string_view) -> term::Cmd {
         inBox = true;
         notice.clear();
         return {};
       }},
      {.keys = {"s"},
       .what = "choose the status to send with it",
       .act = [this](std::string_view) -> term::Cmd {
         auto at = std::find(replyStatuses.begin(), replyStatuses.end(), next);
         auto after = at == replyStatuses.end() || at + 1 == replyStatuses.end()
                          ? replyStatuses.begin()
                          : at + 1;
         next = std::string(*after);
         return {};
       }},
      {.keys = {"esc"},
       .what = "clear the note at the bottom",
       .act = [this](std::string_view) -> term::Cmd {
         notice.clear();
         return {};
       }},
  };
  addMotions(table, "read the thread", [this](motion m) { return move(m); });
  addCommonKeys(table,
                commonKeys{.reload = [this] { return loads.start(load()); },
                           .rebuild = [this] { return rebuildAndLeave(folder, scripts, failed); },
                           .help = showHelp,
                           .reloadWhat = "read the task and its thread again"});
  return table;
}

term::Cmd replyModel::move(motion m) {
  const int page = std::max(1, threadVisible() - 1);
  switch (m) {
    case motion::up:
      moveThread(-1);
      break;
    case motion::down:
      moveThread(1);
      break;
    case motion::pageUp:
      moveThread(-page);
      break;
    case motion::pageDown:
      moveThread(page);
      break;
    case motion::top:
      moveThread(-threadEnd());
      break;
    case motion::end:
      moveThread(threadEnd());
      break;
  }
  return {};
}

// Moves from the position the thread is shown at now, so one press after a
// jump to the end shows the line above it whether or not a frame was drawn
// in between.
void replyModel::moveThread(int by) {
  if (err) return;  // a failure stands in for the thread: nothing to move
  const int end = threadEnd();
  scroll.at = std::clamp(std::clamp(scroll.at, 0, end) + by, 0, end);
}

}  // namespace tui
