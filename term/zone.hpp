// Mouse zones: pieces of a view marked while drawing, found again in the
// finished view so that mouse events can be matched to them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "term/msg.hpp"

namespace term {

// Cells a zone covers, inclusive, from its first printed cell to its last.
struct ZoneRect {
  int x0 = 0, y0 = 0;
  int x1 = 0, y1 = 0;
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Used from the interface thread only: `mark` while drawing, `scan` on the
// finished view, `inBounds` while handling the next events.
class ZoneManager {
 public:
  // `text` wrapped in zero-width markers that printedWidth and cutToWidth skip.
  std::string mark(std::string_view id, std::string_view text);

  // `view` with every marker removed; records where each marked zone landed,
  // replacing what the previous scan recorded.
  std::string scan(std::string_view view);

  // Whether the event falls inside the zone `id` as last scanned.
  bool inBounds(std::string_view id, const MouseMsg& mouse) const;

  // The zone's cells as last scanned, or nullptr when it was not on screen.
  const ZoneRect* find(std::string_view id) const;

 private:
  int numberFor(std::string_view id);

  std::unordered_map<std::string, int> numbers_;  // zone id -> marker number
  std::vector<std::string> ids_;                  // marker number -> zone id
  std::unordered_map<int, ZoneRect> rects_;       // by marker number
};

}  // namespace term
