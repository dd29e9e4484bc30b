// Text fitted to a number of terminal cells: cut, padded, wrapped, counted.
// Escape sequences take no cells and are kept whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tui {

// `s` cut as truncateVisible when wider than `w`, then padded with spaces to
// `w` cells.
std::string padTo(std::string_view s, int w);

// `s` cut to `w` cells ending in "…" and a reset, escape sequences kept whole
// (those after the cut are dropped); a wide character that would straddle the
// edge is left out, and `w` of 1 or less gives just "…". Text that fills
// exactly `w` cells is cut too; fit keeps it whole.
std::string truncateVisible(std::string_view s, int w);

// Plain cut to `w` cells for unstyled text, ending in "…" when cut; a wide
// character that would straddle the edge is left out.
std::string truncate(std::string_view s, int w);

// The first 8 bytes of a run id.
std::string shortID(std::string_view id);

// Greedy word wrap at max(w, 4) printed cells, words joined by single
// spaces. A word wider than that starts a new line and is cut at the width,
// the next words joining its last piece, so no line is wider (but for a
// single character wider than the whole line). An empty or blank text gives
// one empty line.
std::vector<std::string> wrap(std::string_view s, int w);

// `s` as it is when it fits in `w` cells, else cut as truncateVisible.
std::string fit(std::string_view s, int w);

// `piece` written `n` times; nothing when `n` is 0 or less.
std::string repeat(std::string_view piece, int n);

// "1 task", "0 tasks", "3 tasks".
std::string fmtCount(int n, std::string_view one, std::string_view many);

}  // namespace tui
