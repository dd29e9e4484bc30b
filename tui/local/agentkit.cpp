// The loads and actions of the skills and extensions tabs: each runs as one
// command of the agents screen, with the values it was given, and answers
// with one pickerMsg carrying its own note and error.
#include "tui/local/agentkit.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

namespace tui {

namespace {

// An action's answer for the agent `agentID`.
pickerMsg acted(const std::string& agentID, std::string note,
                std::optional<std::string> err = std::nullopt) {
  return {.note = std::move(note), .err = std::move(err), .agentID = agentID, .acted = true};
}

const std::string noAgent = "no agent chosen";

// A skill folder's own name: it may not lead out of the folder it is in.
bool folderName(std::string_view slug) {
  return !slug.empty() && slug != "." && slug != ".." &&
         slug.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

agentPicker pickerFor(const orvane::Client& client) {
  // Copies of a client share its connections; each command holds its own.
  return {
      [client](std::string_view agentID) { return client.AgentRaw(agentID); },
      [client](std::string_view agentID, const nlohmann::json& body) {
        return client.UpdateAgent(agentID, body);
      },
  };
}

pickerMsg loadAgentKit(const orvane::Client& client, const std::optional<orvane::Agent>& agent,
                       const std::string& home) {
  if (!agent) return {.err = noAgent};
  auto library = client.CompanySkills();
  if (!library) return {.err = library.error().message, .agentID = agent->ID};
  auto held = client.AgentSkills(agent->ID);
  if (!held) return {.err = held.error().message, .agentID = agent->ID};

  std::map<std::string, std::string> keyOf;  // a later duplicate slug wins
  for (const orvane::CompanySkill& s : *library) keyOf[s.Slug] = s.Key;
  std::set<std::string> desired(held->DesiredSkills.begin(), held->DesiredSkills.end());

  std::vector<skillItem> skills;
  std::vector<std::string> local = localSkills(home);
  for (const std::string& name : local) {
    skillItem row{.slug = name};
    if (auto it = keyOf.find(name); it != keyOf.end()) {
      row.key = it->second;
      row.inCompany = true;
      row.onAgent = desired.contains(row.key);
    }
    skills.push_back(std::move(row));
  }
  std::set<std::string> localNames(local.begin(), local.end());
  for (const orvane::CompanySkill& s : *library) {
    if (localNames.contains(s.Slug)) continue;
    skills.push_back(
        {.slug = s.Slug, .key = s.Key, .onAgent = desired.contains(s.Key), .inCompany = true});
  }

  std::vector<extensionItem> exts = localExtensions(home);
  std::set<std::string> on = wrapperExtensions(agent->ID, home);
  for (extensionItem& e : exts) e.on = on.contains(e.name);
  return {.skills = std::move(skills),
          .exts = std::move(exts),
          .agentID = agent->ID,
          .skillsProblem = folderProblem(skillsFolder(home), "~/.agents/skills"),
          .extsProblem = folderProblem(extensionsFolder(home), "~/.agents/extensions")};
}

pickerMsg toggleSkill(const orvane::Client& client, const std::optional<orvane::Agent>& agent,
                      const skillItem& item, const std::string& home) {
  if (!agent) return {.err = noAgent, .acted = true};
  const std::string& id = agent->ID;
  if (item.onAgent) {
    auto removed = client.SyncSkills(id, "remove", {item.key});
    if (!removed) return acted(id, "could not remove " + item.slug, removed.error().message);
    return acted(id, item.slug + " removed");
  }
  // Adding would be refused: nothing is copied for it.
  if (!orvane::UsingUserKey()) {
    return acted(id, "could not add " + item.slug, orvane::writeRefusalText());
  }
  std::string key = item.key;
  if (key.empty()) {
    // Only in the operator's folder: the library takes a copy of its own.
    if (!folderName(item.slug)) {
      return acted(id, "could not copy " + item.slug, "not a skill folder's name");
    }
    std::string target = managedSkillsDir(client.Company, home) + "/" + item.slug;
    auto copied = copyTree(skillsFolder(home) + "/" + item.slug, target);
    if (!copied) return acted(id, "could not copy " + item.slug, copied.error());
    auto imported = client.ImportSkill(target);
    if (!imported) return acted(id, "could not import " + item.slug, imported.error().message);
    key = *imported;
  }
  auto added = client.SyncSkills(id, "add", {key});
  if (!added) return acted(id, "could not add " + item.slug, added.error().message);
  return acted(id, item.slug + " added");
}

pickerMsg toggleExtension(const agentPicker& picker, const std::optional<orvane::Agent>& agent,
                          std::vector<extensionItem> rows, int i, const std::string& home) {
  if (!agent || i < 0 || static_cast<std::size_t>(i) >= rows.size()) return {.acted = true};
  extensionItem& flipped = rows[static_cast<std::size_t>(i)];
  flipped.on = !flipped.on;
  std::vector<extensionItem> chosen;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(chosen),
               [](const extensionItem& e) { return e.on; });
  if (auto written = writeWrapper(picker, agent->ID, chosen, home); !written) {
    return acted(agent->ID, "could not write the wrapper", written.error());
  }
  return acted(agent->ID, flipped.name + (flipped.on ? " added" : " removed"));
}

}  // namespace tui
