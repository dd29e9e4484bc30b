/*
 * Turns a Style into SGR escape sequences at the process's colour depth and applies them line by
 * line, with layout helpers that pad and align blocks by printed width. A colour text is read as a
 * terminal number or as "#rrggbb". Numbers under 16 pass through; other colours are reduced to
 * what the depth can show, by nearest match in the 256-colour cube and grey ramp, or by hue and
 * lightness for 16 colours. The depth is detected once from the environment into an atomic, unless
 * setColorDepth fixed it first. render, joinHorizontal, joinVertical and place split on "\n" and
 * pad with spaces without cutting a line.
 */
#include "term/style.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "term/width.hpp"

namespace term {

namespace {

// -1 until detected; set once, read from any thread.
std::atomic<int> currentDepth{-1};

struct Rgb {
  int r, g, b;
};

// Accepts exactly "#" plus six characters read as three base-16 pairs, so "#1a2b3c" gives 26, 43,
// 60. Any other length, or a pair that does not read as a whole hex number, yields no colour.
std::optional<Rgb> parseHex(std::string_view c) {
  if (c.size() != 7 || c[0] != '#') return std::nullopt;
  auto channel = [&](std::size_t at) -> std::optional<int> {
    int v = 0;
    auto [end, ec] = std::from_chars(c.data() + at, c.data() + at + 2, v, 16);
    if (ec != std::errc{} || end != c.data() + at + 2) return std::nullopt;
    return v;
  };
  auto r = channel(1), g = channel(3), b = channel(5);
  if (!r || !g || !b) return std::nullopt;
  return Rgb{*r, *g, *b};
}

// Accepts only a whole decimal text in 0..255: "255" gives 255, while "256", "12a" and "" give
// nothing, and the caller then tries the text as hex.
std::optional<int> parseNumber(std::string_view c) {
  int n = 0;
  auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), n);
  if (c.empty() || ec != std::errc{} || end != c.data() + c.size() || n < 0 || n > 255) {
    return std::nullopt;
  }
  return n;
}

constexpr std::array<int, 6> cubeLevels = {0, 95, 135, 175, 215, 255};

// Weighted distance ("redmean"): closer to what the eye sees than plain RGB.
long distance(Rgb a, Rgb b) {
  long rm = (a.r + b.r) / 2;
  long dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  // The shifts divide the red and blue weights by 256, so red weighs up to about three times in
  // light colours and blue up to about three times in dark ones.
  return ((512 + rm) * dr * dr >> 8) + 4 * dg * dg + ((767 - rm) * db * db >> 8);
}

// The colour of a numbered colour past the terminal's own 16.
Rgb rgbOf256(int n) {
  // Indices 232..255 are a grey ramp in steps of 10: 232 is 8,8,8 and 255 is 238,238,238.
  if (n >= 232) {
    int v = 8 + 10 * (n - 232);
    return {v, v, v};
  }
  // Below the ramp, n-16 is a base-6 number of red, green and blue levels, so n must be at least
  // 16: 196 gives 180, with digits 5, 0, 0, which is 255,0,0.
  int i = n - 16;
  return {cubeLevels[static_cast<std::size_t>(i / 36)],
          cubeLevels[static_cast<std::size_t>(i / 6 % 6)],
          cubeLevels[static_cast<std::size_t>(i % 6)]};
}

// The 16 colours differ between terminals too much to aim at by distance, and
// pastels all land on the same grey; so the hue picks the colour, lightness
// picks bright or normal, and colours with little hue become the grey of
// their lightness.
int match16(Rgb c) {
  enum { black, red, green, yellow, blue, magenta, cyan, white, bright = 8 };
  int hi = std::max({c.r, c.g, c.b});
  int lo = std::min({c.r, c.g, c.b});
  int chroma = hi - lo;
  int lightness = hi + lo;  // twice the HSL lightness: 0..510

  constexpr int greyChroma = 48;  // under this the channels are too close to read as a hue
  if (chroma < greyChroma) {
    // At about 20%, 55% and 85% lightness: a dark palette's base stays black
    // while its borders turn dark grey, a light one's borders stay off white.
    if (lightness < 102) return black;
    if (lightness < 280) return black + bright;
    if (lightness < 434) return white;
    return white + bright;
  }

  int hue = 0;  // degrees
  // The hue comes from whichever channel is largest. For red the difference can be negative, so
  // 360 is added before the modulo: #ff0080 gives -30, then 330, which falls in the magenta band.
  if (hi == c.r) {
    hue = (60 * (c.g - c.b) / chroma + 360) % 360;
  } else if (hi == c.g) {
    hue = 60 * (c.b - c.r) / chroma + 120;
  } else {
    hue = 60 * (c.r - c.g) / chroma + 240;
  }
  // Upper hue bound of each colour; oranges go with yellow, violets and pinks
  // with magenta, and a pinkish red still reads as red.
  struct Band {
    int below, colour;
  };
  constexpr std::array<Band, 6> bands = {
      {{20, red}, {80, yellow}, {160, green}, {200, cyan}, {255, blue}, {335, magenta}}};
  // A hue at or past 335 matches no band and keeps this red. For #ff8000 the hue is 30, under 80,
  // so it is yellow, and a lightness of 255 makes it bright yellow, 11.
  int colour = red;
  for (auto b : bands) {
    if (hue < b.below) {
      colour = b.colour;
      break;
    }
  }
  return lightness >= 255 ? colour + bright : colour;
}

// Nearest in the colour cube or the grey ramp (16..255); the first 16 are the
// terminal's own and vary too much to aim at.
int nearest256(Rgb c) {
  // Maps a channel to a cube level 0..5 by the midpoints between cubeLevels: 128 gives (128-35)/40
  // = 2, which is 135.
  auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  int ri = level(c.r), gi = level(c.g), bi = level(c.b);
  int cube = 16 + 36 * ri + 6 * gi + bi;
  int average = (c.r + c.g + c.b) / 3;
  // The grey ramp step comes from the channel average, kept within 0..23: an average of 128 gives
  // 12, index 244, value 128.
  int grey = average > 238 ? 23 : std::max(0, (average - 3) / 10);
  int greyIndex = 232 + grey;
  // Both candidates are compared by weighted distance. For #808080 the cube gives 102
  // (135,135,135) and the ramp gives 244 (128,128,128) exactly, so 244 wins; a tie goes to the
  // cube.
  return distance(c, rgbOf256(greyIndex)) < distance(c, rgbOf256(cube)) ? greyIndex : cube;
}

// Expects n in 0..15. Colours 0..7 use 30..37 or 40..47, and 8..15 use 90..97 or 100..107: 11 as a
// background gives 103.
std::string basicParams(int n, bool background) {
  int base = background ? 40 : 30;
  return n < 8 ? fmt::format("{}", base + n) : fmt::format("{}", base + 60 + n - 8);
}

// Joins bold, reverse and both colours into one sequence, such as "\x1b[1;38;2;255;0;0m". With
// nothing to set it returns an empty string, so callers add no escape at all.
std::string sgrPrefix(const Style& s, ColorDepth depth) {
  std::string params;
  auto add = [&](std::string_view p) {
    if (p.empty()) return;
    if (!params.empty()) params += ';';
    params += p;
  };
  // When this holds, fg and bg are not emitted, and reverse together with highlight still gives a
  // single "7".
  bool reversed = s.highlight && depth <= ColorDepth::Ansi16;
  if (s.bold) add("1");
  if (s.reverse || reversed) add("7");
  if (!reversed) {
    add(colorParams(s.fg, false, depth));
    add(colorParams(s.bg, true, depth));
  }
  if (params.empty()) return {};
  return fmt::format("\x1b[{}m", params);
}

// Only pads; a line already at or past the width is left whole.
void padLine(std::string& line, int width) {
  int w = printedWidth(line);
  if (w < width) line.append(static_cast<std::size_t>(width - w), ' ');
}

}  // namespace

ColorDepth detectColorDepth(std::string_view colorterm, std::string_view termName, bool noColor,
                            bool isTerminal) {
  if (noColor || !isTerminal) return ColorDepth::None;
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorDepth::TrueColor;
  if (termName.ends_with("256color")) return ColorDepth::Ansi256;
  return ColorDepth::Ansi16;
}

ColorDepth colorDepth() {
  // A relaxed load is enough, since the value is a single int and any depth once stored is valid
  // to return.
  int depth = currentDepth.load(std::memory_order_relaxed);
  if (depth >= 0) return static_cast<ColorDepth>(depth);
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string_view(v ? v : "");
  };
  // NO_COLOR counts only when set to something.
  auto detected = detectColorDepth(env("COLORTERM"), env("TERM"), !env("NO_COLOR").empty(),
                                   isatty(STDOUT_FILENO) == 1);
  int expected = -1;
  // Only the first store wins. If another thread or setColorDepth set the depth meanwhile, the
  // exchange fails and the reload returns that value instead of this detection.
  currentDepth.compare_exchange_strong(expected, static_cast<int>(detected));
  return static_cast<ColorDepth>(currentDepth.load());
}

void setColorDepth(ColorDepth depth) {
  currentDepth.store(static_cast<int>(depth));
}

std::string colorParams(std::string_view color, bool background, ColorDepth depth) {
  if (depth == ColorDepth::None || color.empty()) return {};
  if (auto n = parseNumber(color)) {
    // Numbers 0..15 become basic codes at every depth but None, since they name the terminal's own
    // palette.
    if (*n < 16) return basicParams(*n, background);
    // At 16 colours a higher number is turned into its RGB and matched like a hex colour: 196
    // becomes 255,0,0, hue 0 and lightness 255, so bright red 9, giving "91".
    if (depth == ColorDepth::Ansi16) return basicParams(match16(rgbOf256(*n)), background);
    return fmt::format("{};5;{}", background ? 48 : 38, *n);
  }
  auto rgb = parseHex(color);
  if (!rgb) return {};
  switch (depth) {
    case ColorDepth::TrueColor:
      return fmt::format("{};2;{};{};{}", background ? 48 : 38, rgb->r, rgb->g, rgb->b);
    case ColorDepth::Ansi256:
      return fmt::format("{};5;{}", background ? 48 : 38, nearest256(*rgb));
    default:
      return basicParams(match16(*rgb), background);
  }
}

// Always returns at least one element: "" gives [""] and "a\n" gives ["a", ""]. The views point
// into text, which must outlive them.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string Style::render(std::string_view text) const {
  auto prefix = sgrPrefix(*this, colorDepth());
  // With no escape and no padding to add, the text comes back unchanged, carriage returns
  // included.
  if (prefix.empty() && width <= 0 && height <= 0) return std::string(text);

  std::vector<std::string> lines;
  for (auto line : splitLines(text)) {
    // A trailing carriage return is dropped, so a CRLF line does not carry it into the padded,
    // styled output.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  while (static_cast<int>(lines.size()) < height) lines.emplace_back();

  std::string out;
  out.reserve(text.size() + lines.size() * (prefix.size() + sgrReset.size() + 1));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    auto& line = lines[i];
    // Padding comes before the prefix, so the added spaces take the style's background too.
    if (width > 0) padLine(line, width);
    // Empty lines get no escapes. Every other line is closed with the reset, so a style never runs
    // past a newline.
    if (prefix.empty() || line.empty()) {
      out += line;
    } else {
      out += prefix;
      out += line;
      out += sgrReset;
    }
  }
  return out;
}

std::string joinHorizontal(const std::vector<std::string>& blocks) {
  if (blocks.empty()) return {};
  std::vector<std::vector<std::string_view>> split;
  std::vector<int> widths;
  std::size_t rows = 0;
  for (const auto& b : blocks) {
    split.push_back(splitLines(b));
    // The block's printed width serves as its column width, and shorter or missing lines are
    // filled with spaces: "ab\nc" beside "xyz" gives "abxyz", then "c" and four spaces.
    widths.push_back(printedWidth(b));
    rows = std::max(rows, split.back().size());
  }
  std::string out;
  for (std::size_t r = 0; r < rows; ++r) {
    if (r > 0) out += '\n';
    for (std::size_t b = 0; b < split.size(); ++b) {
      std::string_view line = r < split[b].size() ? split[b][r] : std::string_view{};
      out += line;
      int gap = widths[b] - printedWidth(line);
      if (gap > 0) out.append(static_cast<std::size_t>(gap), ' ');
    }
  }
  return out;
}

std::string joinVertical(const std::vector<std::string>& blocks) {
  if (blocks.empty()) return {};
  int widest = 0;
  for (const auto& b : blocks) widest = std::max(widest, printedWidth(b));
  std::string out;
  bool first = true;
  for (const auto& b : blocks) {
    for (auto line : splitLines(b)) {
      if (!first) out += '\n';
      first = false;
      out += line;
      int gap = widest - printedWidth(line);
      if (gap > 0) out.append(static_cast<std::size_t>(gap), ' ');
    }
  }
  return out;
}

std::string place(int width, int height, std::string_view text) {
  auto lines = splitLines(text);
  int contentWidth = printedWidth(text);
  // Any extra column goes to the right: a width of 10 and content of 3 give 3 spaces on the left
  // and 4 on the right. Content wider than the area gets 0 on both sides.
  int left = std::max(0, (width - contentWidth) / 2);
  int right = std::max(0, width - contentWidth - left);
  int rows = static_cast<int>(lines.size());
  // Rows are split the same way: a height of 5 with 2 lines gives 1 blank line above and 2 below.
  int top = std::max(0, (height - rows) / 2);
  int bottom = std::max(0, height - rows - top);
  // When the content overflows the area, blank rows are as wide as the content, so every line of
  // the result has the same printed width.
  int fullWidth = std::max(width, contentWidth);

  std::string blank(static_cast<std::size_t>(fullWidth), ' ');
  std::string out;
  out.reserve(static_cast<std::size_t>((fullWidth + 1) * (rows + top + bottom)) + text.size());
  bool first = true;
  auto newline = [&] {
    if (!first) out += '\n';
    first = false;
  };
  for (int i = 0; i < top; ++i) newline(), out += blank;
  for (auto line : lines) {
    newline();
    out.append(static_cast<std::size_t>(left), ' ');
    out += line;
    int gap = contentWidth - printedWidth(line) + right;
    if (gap > 0) out.append(static_cast<std::size_t>(gap), ' ');
  }
  for (int i = 0; i < bottom; ++i) newline(), out += blank;
  return out;
}

}  // namespace term
