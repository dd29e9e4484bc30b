// The fuzz targets' own checks, run without libFuzzer: every input a target
// kept in tests/fuzz/<name>/ (the ones that once found a fault) and a few real
// inputs must pass, and each target's rules must fail on output that breaks
// them, or the fuzzing proves nothing.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fuzz/envfile_fuzz.cpp"
#include "fuzz/flags_fuzz.cpp"
#include "fuzz/gitstatus_fuzz.cpp"
#include "fuzz/harnessfile_fuzz.cpp"
#include "fuzz/input_fuzz.cpp"
#include "fuzz/records_fuzz.cpp"
#include "fuzz/runlog_fuzz.cpp"
#include "fuzz/sessions_fuzz.cpp"
#include "fuzz/tmux_fuzz.cpp"
#include "fuzz/windows_fuzz.cpp"
#include "fuzz/workspaces_fuzz.cpp"
#include "fuzz/worktree_fuzz.cpp"
#include "fuzz/wrapper_fuzz.cpp"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// One fuzz target as the parameterised test sees it. name is the folder of kept inputs under
// tests/fuzz/, the stem of the NAME_fuzz.cpp that FuzzTargetNames looks for, and the suffix of the
// test's name. check is the target's own check: empty when the input passes, otherwise the first
// rule broken, the same text LLVMFuzzerTestOneInput prints before it aborts.
struct target {
  std::string name;
  std::string (*check)(const std::uint8_t*, std::size_t);
  // Each is handed to check whole, so it carries the layout the target reads. For the wrapper
  // example, folder /h/ho me's is followed by names read as file, folder, file, folder, file by
  // turns, so index survives only as a folder and v1.tsx becomes v1.tsx.ts.
  std::vector<std::string> realInputs;  // what the reader meets every day
};

// Joins the pieces by their sizes. A NUL inside a literal would end the string_view made from it,
// so each NUL is given as the separate nul piece, whose size of 1 keeps the byte.
std::string bytes(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p.data(), p.size());
  return out;
}

const std::string nul(1, '\0');

// Built once on first call as a function-local static, so the reference stays valid for ValuesIn
// and for the name check. A literal is split where a hex escape is followed by a hex digit, as in
// "\x02" "a1b2c3d", or the escape would swallow the digits. The first worktree input's byte 0x02
// gives a limit of 2 % 64 = 2, so its three git lines must come out as two prefixed lines and "… 1
// more lines"; the empty input takes the limit of 20.
const std::vector<target>& targets() {
  static const std::vector<target> all = {
      {"input",
       inputfuzz::check,
       {"\x1f\x1b[A\x1b[1;5A\x1bOB\x1b[Z", "\x1f\x1b[<0;10;5M\x1b[M !!",
        "\x1f\x1b]11;rgb:ffff/ffff/ffff\x07", "\x1fq\x1b]11;rgb:1e/1e/2e\x1b\\q"}},
      {"records",
       recordsfuzz::check,
       {bytes({nul, R"({"id":"i1","identifier":"TSK-1","title":"Fix","description":"a\nb",)",
               R"("currentExecutionWorkspace":{"cwd":"/w","branchName":"tsk-1"}})"}),
        // A title drawn reversed and a description broken unseen, as JSON escapes.
        bytes({nul, R"({"id":"i1","title":"Pay \u202egpj.exe\u202c","description":"a\u2028b"})"}),
        "\x0c"
        R"({"costs":{"monthUtilizationPercent":4.2},"runActivity":[{"date":"d","total":4}]})",
        "\x12"
        R"({"state":"ready","warnings":["w"],"git":{"aheadCount":3,"isMergedIntoBase":true}})"}},
      {"runlog",
       runlogfuzz::check,
       {R"({"ts":"2026-03-04T10:00:01Z","stream":"stdout","chunk":"{\"type\":\"turn_start\"}"})"
        "\nplain \x1b[1mtext\x1b[0m\n",
        R"({"content":"{\"type\":\"agent_end\"}\ntail"})"}},
      {"harnessfile",
       harnessfilefuzz::check,
       {"session = \"shop\"\nwatching = \"TSK-12\"\n[machine]\nhost = 'box'\n",
        "[projects.p1]\nname = \"Shop\"\nfolder = \"/src/shop\"\n"}},
      {"workspaces",
       workspacesfuzz::check,
       {R"({"workspaces": [{"workspace": 1, "name": "Board", "window_count": 3}]})"}},
      {"sessions",
       sessionsfuzz::check,
       {bytes({"proj", nul,
               R"({"hosts":[{"host":"local","sessions":[{"name":"proj","last_active":5},)",
               R"({"name":"old","last_active":1}]}]})"})}},
      {"windows",
       windowsfuzz::check,
       {bytes({"w-2", nul, R"({"windows":[{"window_id":"w-2","workspace":2}]})"})}},
      {"tmux",
       tmuxfuzz::check,
       {bytes({"proj", nul, "proj\t2\n"}),
        bytes({"proj", nul, "@1\t0\t1\tBoard\n@2\t1\t2\tWork\n"}),
        bytes({"proj", nul, "3\t1766000000\t1\tproj\n1\t1765000000\t0\told\n"})}},
      {"gitstatus",
       gitstatusfuzz::check,
       {bytes({" M b\n?? a", nul, "main", nul, "12", nul, "origin", nul, "/.orvane/\n"})}},
      {"flags", flagsfuzz::check, {bytes({"-screen", nul, "work", nul, "--ascii"}), "-h"}},
      {"envfile",
       envfilefuzz::check,
       {bytes({"ORVANE_API_URL", nul, "# orvane\nORVANE_API_URL=\"http://127.0.0.1:3100\"\n"})}},
      {"worktree",
       worktreefuzz::check,
       {"\x02"
        "a1b2c3d fix \x1b[31mred\x1b[0m\ne4f5a6b add\nc7d8e9f start\n",
        "\x28"
        " M app.txt\n?? notes\tone.txt\r\nlatin \xe9\n",
        ""}},
      {"wrapper",
       wrapperfuzz::check,
       {"#!/bin/sh\nexec pi \\\n  --extension /h/e/a.ts \\\n"
        "  --extension '/h/my e/it'\\''s/index.ts' \\\n  \"$@\"\n",
        R"({"packages": ["npm:pi-memctx", {"source": "npm:engram-mem"}]})",
        bytes({"/h/ho me's", nul, "a", nul, "b c", nul, "$HOME", nul, "index", nul, "v1.tsx"})}},
  };
  return all;
}

// Binary mode lets kept inputs reach check byte for byte, \r\n and NULs included. The extra
// parentheses round the first iterator stop the line from being read as a function declaration.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Passes the same pointer and size pair that LLVMFuzzerTestOneInput gets, so embedded NULs reach
// the target.
std::string run(const target& t, const std::string& data) {
  return t.check(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

class FuzzTarget : public testing::TestWithParam<target> {};

// Every real input, then every regular file in the target's folder, must give an empty problem;
// the input or the file name is printed on failure. A missing folder is no failure, but the count
// recorded as a test property shows a target that replayed nothing.
TEST_P(FuzzTarget, KeptAndRealInputsPassItsChecks) {
  const target& t = GetParam();
  for (const std::string& input : t.realInputs) EXPECT_EQ(run(t, input), "") << input;
  fs::path dir = fs::path(HARNESS_SOURCE_DIR) / "tests" / "fuzz" / t.name;
  int replayed = 0;
  if (fs::is_directory(dir)) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(run(t, readAll(entry.path())), "") << entry.path().filename();
      ++replayed;
    }
  }
  RecordProperty("replayed", replayed);
}

// Each target runs as its own test named after it, as in
// Fuzz/FuzzTarget.KeptAndRealInputsPassItsChecks/worktree. gtest needs these names unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fuzz, FuzzTarget, testing::ValuesIn(targets()),
                         [](const testing::TestParamInfo<target>& info) {
                           return info.param.name;
                         });

TEST(FuzzTargetNames, MatchTheScriptsList) {
  // scripts/fuzz builds tests/fuzz/NAME_fuzz.cpp for each name it lists.
  for (const target& t : targets()) {
    EXPECT_TRUE(
        fs::exists(fs::path(HARNESS_SOURCE_DIR) / "tests" / "fuzz" / (t.name + "_fuzz.cpp")))
        << t.name;
  }
  std::string script = readAll(fs::path(HARNESS_SOURCE_DIR) / "scripts" / "fuzz");
  std::string list = "names=(";
  // Builds names=(input records … wrapper) in the order of targets(). A space goes before every
  // name except the first, which is found while the last character is still '('. The script must
  // hold this exact text, so a target added here must be added there in the same place.
  for (const target& t : targets()) list += (list.back() == '(' ? "" : " ") + t.name;
  EXPECT_THAT(script, HasSubstr(list + ")"));
}

// Each target's rules, shown failing on output that breaks them.

TEST(FuzzRules, InputNamesBadKeys) {
  // Each key breaks one rule: a control key with no name, a text key of two characters, and a
  // control key whose name is the raw escape sequence.
  EXPECT_THAT(inputfuzz::problemWith(term::KeyMsg{"", term::KeyKind::Control}), HasSubstr("name"));
  EXPECT_THAT(inputfuzz::problemWith(term::KeyMsg{"ab", term::KeyKind::Text}),
              HasSubstr("more than one character"));
  EXPECT_THAT(inputfuzz::problemWith(term::KeyMsg{"\x1b[A", term::KeyKind::Control}),
              HasSubstr("control byte"));
  // A component of 1.5 is outside the range, while 1 and 0.5 pass, so the upper end 1 is inside
  // it.
  EXPECT_THAT(inputfuzz::problemWith(term::BackgroundColorMsg{{0, 1.5, 0}}), HasSubstr("outside"));
  EXPECT_EQ(inputfuzz::problemWith(term::BackgroundColorMsg{{0, 1, 0.5}}), "");
}

TEST(FuzzRules, TextsHoldNoControlsAndStayUtf8) {
  struct textCase {
    std::string text;
    fuzzrules::textRule rule;
    std::string want;  // a part of the problem, or empty when the text passes
  };
  // Offsets count bytes from 0: the \n of "two\nlines" is at 3, and U+202E after "Pay " is at 4. A
  // C1 control sent as \xc2\x9b is reported by its code point 0x9b, while U+00A0 passes.
  // oneLineBytes drops only the UTF-8 check: \xff passes it, U+2066 does not. U+2028 and U+2029
  // fail even under lines, and the last case shows that their neighbouring code points pass.
  const std::vector<textCase> cases = {
      {"plain caf\xc3\xa9", fuzzrules::oneLine, ""},
      {"two\nlines", fuzzrules::lines, ""},
      {"two\nlines", fuzzrules::oneLine, "control byte 0x0a at 3"},
      {"cr\r\n", fuzzrules::lines, "control byte 0x0d"},
      {"esc\x1b[2J", fuzzrules::lines, "control byte 0x1b"},
      {"del\x7f", fuzzrules::oneLine, "control byte 0x7f"},
      {"csi\xc2\x9b", fuzzrules::oneLine, "control byte 0x9b"},
      {"nbsp\xc2\xa0", fuzzrules::oneLine, ""},
      {"bad\xff", fuzzrules::oneLine, "not valid UTF-8"},
      {"bad\xff", fuzzrules::oneLineBytes, ""},
      {"surrogate\xed\xa0\x80", fuzzrules::oneLine, "not valid UTF-8"},
      {"overlong\xc0\xaf", fuzzrules::oneLine, "not valid UTF-8"},
      {"Pay \u202egpj.exe", fuzzrules::oneLine, "holds U+202E at 4"},
      {"isolate\u2066", fuzzrules::oneLineBytes, "holds U+2066"},
      {"two\u2028lines", fuzzrules::lines, "holds U+2028"},
      {"two\u2029paragraphs", fuzzrules::lines, "holds U+2029"},
      {"wait\u2026 \u2014 \u2027\u202f\u2065\u206a", fuzzrules::oneLine, ""},
  };
  // An empty want demands no problem at all; otherwise only part of the message is matched, so the
  // wording around it may change.
  for (const auto& c : cases) {
    std::string problem = fuzzrules::textProblem("field", c.text, c.rule);
    if (c.want.empty()) {
      EXPECT_EQ(problem, "") << fuzzrules::shown(c.text);
    } else {
      EXPECT_THAT(problem, HasSubstr(c.want)) << fuzzrules::shown(c.text);
    }
  }
}

TEST(FuzzRules, RecordsNameTheFieldThatBreaks) {
  // A line break passes in a description, while the branch below is refused for its ESC; the
  // message names the field by its JSON path, not by the member name.
  orvane::Issue issue{.Description = "kept\nbreak"};
  EXPECT_EQ(recordsfuzz::problemWith(issue, "Issue"), "");
  issue.Workspace = orvane::IssueWorkspace{.Branch = "main\x1b]2;x\x07"};
  EXPECT_THAT(recordsfuzz::problemWith(issue, "Issue"),
              HasSubstr("Issue.currentExecutionWorkspace.branchName holds control byte 0x1b"));

  std::vector<orvane::Comment> comments{{.Body = "fine"}, {.Body = "carriage\rreturn"}};
  EXPECT_THAT(recordsfuzz::problemWith(comments, "Comments"), HasSubstr("Comments[1].body"));

  orvane::CloseReadiness readiness{.Warnings = {"ok", "not\xffUTF-8"}};
  EXPECT_THAT(recordsfuzz::problemWith(readiness, "CloseReadiness"),
              HasSubstr("CloseReadiness.warnings[1] is not valid UTF-8"));
}

TEST(FuzzRules, RunLogEntriesKeepTheirShape) {
  using orvane::logEntry;
  struct entryCase {
    logEntry entry;
    std::string want;
  };
  // What passes depends on the stream. A plain entry may hold a line break but an event entry may
  // not. A prompt keeps its inner and trailing spaces, while a plain entry with a leading space
  // counts as not trimmed. 1:2 fails the 15:04:05 shape, and stderr is not a stream the check
  // knows.
  const std::vector<entryCase> cases = {
      {{"10:00:01", "", "two\nlines"}, ""},
      {{"", "thinking", "text"}, ""},
      {{"", "prompt", "user:  spaced "}, ""},
      {{"1:2", "", "x"}, "not 15:04:05"},
      {{"", "stderr", "x"}, "unknown stream"},
      {{"", "event", ""}, "empty line"},
      {{"", "", " padded"}, "not trimmed"},
      {{"", "event", "two\nlines"}, "control byte 0x0a"},
      {{"", "", "bell\x07"}, "control byte 0x07"},
  };
  for (const auto& c : cases) {
    std::string problem = runlogfuzz::problemWith(c.entry, 0);
    if (c.want.empty()) {
      EXPECT_EQ(problem, "") << c.entry.line;
    } else {
      EXPECT_THAT(problem, HasSubstr(c.want)) << c.entry.line;
    }
  }
}

TEST(FuzzRules, ProjectFileAndRegistryTexts) {
  EXPECT_EQ(harnessfilefuzz::keysProblem({{"machine.host", "box"}}), "");
  EXPECT_THAT(harnessfilefuzz::keysProblem({{"session", "sh\x1b[2Jop"}}),
              HasSubstr("value of \"session\" holds control byte 0x1b"));
  EXPECT_THAT(harnessfilefuzz::rowsProblem({{.name = "a", .folder = "", .id = "p1"}}),
              HasSubstr("lacks its id or folder"));
  EXPECT_THAT(harnessfilefuzz::rowsProblem({{.folder = "/src\t", .id = "p1"}}),
              HasSubstr("row 0 folder holds control byte 0x09"));
}

TEST(FuzzRules, WorkspaceRows) {
  // Number 0 is refused, and so are a name holding a comma and a name that begins with a quote.
  EXPECT_EQ(workspacesfuzz::problemWith({.number = 2, .name = "Board"}, 0), "");
  EXPECT_THAT(workspacesfuzz::problemWith({.number = 0, .name = "Board"}, 0),
              HasSubstr("number 0"));
  EXPECT_THAT(workspacesfuzz::problemWith({.number = 1, .name = "Reply, notes"}, 0),
              HasSubstr("past a comma"));
  EXPECT_THAT(workspacesfuzz::problemWith({.number = 1, .name = "\"Board"}, 0),
              HasSubstr("quote or space"));
}

TEST(FuzzRules, SessionRows) {
  using tui::sessionRow;
  base::Time t1{std::chrono::seconds(1)}, t2{std::chrono::seconds(2)};
  // Rows run newest first, and the row named like the current session, proj, must be protected;
  // older before newer fails. \x9b alone is a continuation byte with no lead, so it is invalid
  // UTF-8.
  EXPECT_EQ(sessionsfuzz::problemWith({{.name = "new", .lastUsed = t2},
                                       {.name = "proj", .lastUsed = t1, .isProtected = true}},
                                      "proj"),
            "");
  EXPECT_THAT(sessionsfuzz::problemWith(
                  {{.name = "old", .lastUsed = t1}, {.name = "new", .lastUsed = t2}}, "proj"),
              HasSubstr("used later"));
  EXPECT_THAT(sessionsfuzz::problemWith({{.name = "proj"}}, "proj"), HasSubstr("not protected"));
  EXPECT_THAT(sessionsfuzz::problemWith({{.name = "a\x9b"}}, "proj"), HasSubstr("not valid UTF-8"));
}

TEST(FuzzRules, TmuxWindowsAndSessions) {
  // A window id without its @ fails, as does index -1; the ESC case only needs some problem to be
  // reported.
  EXPECT_EQ(tmuxfuzz::windowsProblem({{.id = "@1", .index = 0, .panes = 1, .name = "Board"}}), "");
  EXPECT_THAT(tmuxfuzz::windowsProblem({{.id = "1", .name = "Board"}}), HasSubstr("the id"));
  EXPECT_THAT(tmuxfuzz::windowsProblem({{.id = "@1", .index = -1}}), HasSubstr("index -1"));
  EXPECT_THAT(tmuxfuzz::windowsProblem({{.id = "@1", .name = "a\x1b[2J"}}), Not(IsEmpty()));
  base::Time t1{std::chrono::seconds(1)}, t2{std::chrono::seconds(2)};
  EXPECT_EQ(tmuxfuzz::sessionsProblem({{.name = "new", .lastUsed = t2},
                                       {.name = "proj", .lastUsed = t1, .isProtected = true}},
                                      "proj"),
            "");
  EXPECT_THAT(tmuxfuzz::sessionsProblem(
                  {{.name = "old", .lastUsed = t1}, {.name = "new", .lastUsed = t2}}, "proj"),
              HasSubstr("used later"));
  EXPECT_THAT(tmuxfuzz::sessionsProblem({{.name = "proj"}}, "proj"), HasSubstr("not protected"));
}

TEST(FuzzRules, WindowsWorkspaceIsADecimal) {
  // Empty, negative and 13-digit values pass, the last beyond a 32-bit int. A leading zero, a lone
  // minus, a fraction, a leading space or a letter do not.
  for (std::string_view good : {"", "0", "7", "-3", "1234567890123"}) {
    EXPECT_EQ(windowsfuzz::foundProblem(good), "") << good;
  }
  for (std::string_view bad : {"01", "-", "1.5", " 1", "x"}) {
    EXPECT_THAT(windowsfuzz::foundProblem(bad), HasSubstr("not a decimal")) << bad;
  }
}

TEST(FuzzRules, GitOutputs) {
  // A staged count of 1 with empty text is refused, as are -1 commits, a remote name holding ESC
  // (named by its index 1), and ignore entries that are comments or begin with a space.
  EXPECT_EQ(gitstatusfuzz::countsProblem({.Staged = 1, .Untracked = 1}, "M  a\n?? b\n\nx"), "");
  EXPECT_THAT(gitstatusfuzz::countsProblem({.Staged = 1}, ""), HasSubstr("for 0 entries"));
  EXPECT_THAT(gitstatusfuzz::commitsProblem(-1, "-1"), HasSubstr("-1 commits"));
  EXPECT_THAT(gitstatusfuzz::namesProblem("remote", {"origin", "up\x1b[1m"}),
              HasSubstr("remote 1 holds control byte 0x1b"));
  EXPECT_THAT(gitstatusfuzz::entriesProblem({"# comment"}), HasSubstr("a comment"));
  EXPECT_THAT(gitstatusfuzz::entriesProblem({" build"}), HasSubstr("untrimmed"));
}

TEST(FuzzRules, CommandLineFailures) {
  // A help result is accepted only when -h or --help is among the arguments, and a failure message
  // must be one the check expects; same notices a differing issue.
  EXPECT_EQ(flagsfuzz::problemWith({.help = true}, {"-screen", "x", "--help"}), "");
  EXPECT_THAT(flagsfuzz::problemWith({.help = true}, {"-screen", "x"}), HasSubstr("without -h"));
  EXPECT_EQ(flagsfuzz::problemWith({.message = "flag needs an argument: -issue"}, {"-issue"}), "");
  EXPECT_THAT(flagsfuzz::problemWith({.message = "something else"}, {}),
              HasSubstr("unknown message"));
  tui::commandLine a, b;
  b.issue = "TSK-1";
  EXPECT_FALSE(flagsfuzz::same(a, b));
}

TEST(FuzzRules, EnvironmentValues) {
  EXPECT_EQ(envfilefuzz::problemWith("http://127.0.0.1:3100"), "");
  EXPECT_THAT(envfilefuzz::problemWith("key\x1b[2J"), HasSubstr("control byte 0x1b"));
  EXPECT_THAT(envfilefuzz::problemWith("'key"), HasSubstr("quote at an end"));
}

TEST(FuzzRules, WorktreeSections) {
  // "a\nb\nc\n" with max 1 is three lines once the trailing \n goes, so one is shown and the count
  // says 2 more. Empty text is one empty line: the bare prefix and a newline. With max 2 and three
  // lines, a plain third line where the count is due fails. The ellipsis is matched escaped
  // because shown prints those bytes as \xNN.
  EXPECT_EQ(worktreefuzz::problemWith("a\nb\nc\n", "  a\n  … 2 more lines\n", 1), "");
  EXPECT_EQ(worktreefuzz::problemWith("", "  \n", 3), "");
  EXPECT_THAT(worktreefuzz::problemWith("a\x1b[1m", "  a\x1b[1m\n", 3),
              HasSubstr("cleaned text holds control byte 0x1b"));
  EXPECT_THAT(worktreefuzz::problemWith("bad\xff", "  bad\xff\n", 3), HasSubstr("not valid UTF-8"));
  EXPECT_THAT(worktreefuzz::problemWith("a\nb", "  a\nb\n", 3),
              HasSubstr("line 1 lacks the prefix"));
  EXPECT_THAT(worktreefuzz::problemWith("a\nb\nc", "  a\n  b\n  c\n  d\n", 2),
              HasSubstr("4 lines written for 3 lines at most 2"));
  EXPECT_THAT(worktreefuzz::problemWith("a\nb\nc", "  a\n  b\n  c\n", 2),
              HasSubstr("where \"  \\xe2\\x80\\xa6 1 more lines\" was due"));
  EXPECT_THAT(worktreefuzz::problemWith("a\nb\nc", "  a\n  … 1 more lines\n", 1),
              HasSubstr("where \"  \\xe2\\x80\\xa6 2 more lines\" was due"));
  EXPECT_THAT(worktreefuzz::problemWith("a\nb", "  a\n  c\n", 2), HasSubstr("line 1 is"));
  EXPECT_THAT(worktreefuzz::problemWith("a", "  a", 2), HasSubstr("does not end its last line"));
}

}  // namespace
