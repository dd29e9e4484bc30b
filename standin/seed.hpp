// The companies the stand-in starts with: the demo company a newcomer sees,
// a seed read from a file, and the large project for benchmarks.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "standin/company.hpp"

namespace standin {

// The operator's user id in the demo company.
inline constexpr std::string_view demoUserId = "local-board";

// Where the demo company's project lives unless it is moved with moveDemo.
inline constexpr std::string_view demoFolder = "/srv/demo";

// The demo company, with times relative to `now`: the program's built-in
// company id, Builder under the built-in agent id, one project "demo".
Company demoCompany(Time now);

// Roots every folder of the demo company (the project's, the agents', the
// worktrees') at `folder` in place of demoFolder.
void moveDemo(Company& company, const std::string& folder);

// Each task's worktree as "branch folder status", one per line in task order:
// what a demo makes with git so the screens show real changes (and a task in
// review has a clean worktree that can be merged).
std::string worktreeList(const Company& company);

// A company read from a seed file of the shape companyToJSON writes.
std::expected<Company, std::string> loadSeedFile(const std::string& path);

// Adds the project "bench" with `tasks` tasks linked by blocker edges; when
// `logBytes` is not 0, one of its runs gets a transcript of that many bytes.
void addBenchProject(Company& company, std::size_t tasks, std::size_t logBytes, Time now);

}  // namespace standin
