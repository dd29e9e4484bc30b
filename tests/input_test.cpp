#include "term/input.hpp"

#include <gtest/gtest.h>

// The fuzz target's description of messages; fuzz_test replays its kept inputs.
#include "fuzz/input_fuzz.cpp"

namespace {

using namespace std::chrono_literals;
using inputfuzz::describe;
using Strings = std::vector<std::string>;

const std::string fffd = "\xEF\xBF\xBD";

// Feeds the reads 1 ms apart (never long enough to settle an ESC), then lets
// the input go quiet.
Strings decode(const Strings& reads) {
  term::Decoder decoder;
  term::InputTime now{};
  Strings out;
  auto collect = [&] {
    for (auto& m : decoder.take(now)) out.push_back(describe(m));
  };
  for (const auto& r : reads) {
    now += 1ms;
    decoder.feed(r, now);
    collect();
  }
  now += 10s;
  collect();
  return out;
}

Strings byteByByte(const std::string& bytes) {
  Strings reads;
  for (char c : bytes) reads.emplace_back(1, c);
  return reads;
}

struct Case {
  std::string input;
  Strings want;
};

// Every case is also decoded one byte per read: a sequence or a character
// split across reads must come out the same.
const std::vector<Case> cases = {
    // Arrows: CSI, SS3 (application cursor mode) and the modifier forms.
    {"\x1b[A", {"up"}},
    {"\x1b[B", {"down"}},
    {"\x1b[C", {"right"}},
    {"\x1b[D", {"left"}},
    {"\x1bOA", {"up"}},
    {"\x1bOB", {"down"}},
    {"\x1bOC", {"right"}},
    {"\x1bOD", {"left"}},
    {"\x1b[1;5A", {"ctrl+up"}},
    {"\x1b[1;2A", {"shift+up"}},
    {"\x1b[1;3B", {"alt+down"}},
    {"\x1b[1;6C", {"ctrl+shift+right"}},
    {"\x1b[1;8D", {"alt+ctrl+shift+left"}},
    {"\x1bOa", {"ctrl+up"}},
    {"\x1b[a", {"shift+up"}},
    // Home and end in all their forms.
    {"\x1b[H", {"home"}},
    {"\x1b[F", {"end"}},
    {"\x1bOH", {"home"}},
    {"\x1bOF", {"end"}},
    {"\x1b[1~", {"home"}},
    {"\x1b[4~", {"end"}},
    {"\x1b[7~", {"home"}},
    {"\x1b[8~", {"end"}},
    {"\x1b[1;5H", {"ctrl+home"}},
    // The editing and function keys.
    {"\x1b[2~", {"insert"}},
    {"\x1b[3~", {"delete"}},
    {"\x1b[3;5~", {"ctrl+delete"}},
    {"\x1b[5~", {"pgup"}},
    {"\x1b[6~", {"pgdown"}},
    {"\x1b[5^", {"ctrl+pgup"}},
    {"\x1bOP", {"f1"}},
    {"\x1b[1;2Q", {"shift+f2"}},
    {"\x1b[15~", {"f5"}},
    {"\x1b[24~", {"f12"}},
    {"\x1b[[A", {"f1"}},
    {"\x1b[Z", {"shift+tab"}},
    // Control bytes.
    {"\r", {"enter"}},
    {"\n", {"enter"}},
    {"\t", {"tab"}},
    {"\x7f", {"backspace"}},
    {"\x08", {"backspace"}},
    {"\x03", {"ctrl+c"}},
    {"\x01\x1a", {"ctrl+a", "ctrl+z"}},
    {std::string(1, '\0'), {"ctrl+@"}},
    // Typed text: one key per character, whole code points.
    {"a", {"text:a"}},
    {" ", {"text: "}},
    {"ab", {"text:a", "text:b"}},
    {"é", {"text:é"}},
    {"日本", {"text:日", "text:本"}},
    {"😀", {"text:😀"}},
    // Alt: ESC before a key.
    {"\x1b"
     "a",
     {"alt+a"}},
    {"\x1b\r", {"alt+enter"}},
    {"\x1b\x7f", {"alt+backspace"}},
    {"\x1b\x03", {"alt+ctrl+c"}},
    {"\x1bé", {"alt+é"}},
    {"\x1b ", {"alt+ "}},
    // ESC TAB is shift+tab: the Linux console, terminfo kcbt.
    {"\x1b\t", {"shift+tab"}},
    {"\x1b\tx", {"shift+tab", "text:x"}},
    // ESC ESC is the escape key first.
    {"\x1b\x1b", {"esc", "esc"}},
    {"\x1b\x1b[A", {"esc", "up"}},
    // Bracketed paste: one text, ESC bytes and all.
    {"\x1b[200~hello world\x1b[201~", {"paste:hello world"}},
    {"\x1b[200~a\x1b"
     "b\x1b[A\r\x1b[201~",
     {"paste:a\x1b"
      "b\x1b[A\r"}},
    {"\x1b[200~x\x1b[201~y", {"paste:x", "text:y"}},
    {"\x1b[200~\x1b[201~", {}},
    {"\x1b[200~a\xff\x1b[201~", {"paste:a" + fffd}},
    // SGR mouse, 0-based cells.
    {"\x1b[<0;10;5M", {"mouse:left press 9,4"}},
    {"\x1b[<0;10;5m", {"mouse:left release 9,4"}},
    {"\x1b[<2;300;100M", {"mouse:right press 299,99"}},
    {"\x1b[<32;11;5M", {"mouse:left motion 10,4"}},
    {"\x1b[<35;11;5M", {"mouse:none motion 10,4"}},
    {"\x1b[<64;1;1M", {"mouse:wheelup press 0,0"}},
    {"\x1b[<65;3;2M", {"mouse:wheeldown press 2,1"}},
    {"\x1b[<20;1;1M", {"mouse:left press 0,0 shift ctrl"}},
    // X10 mouse: three raw bytes, each value plus 32.
    {"\x1b[M !!", {"mouse:left press 0,0"}},
    {"\x1b[M#*%", {"mouse:none release 9,4"}},
    {"\x1b[M@!!", {"mouse:left motion 0,0"}},
    {"\x1b[Ma!!", {"mouse:wheeldown press 0,0"}},
    // Unknown and malformed sequences go whole, never typed.
    {"\x1b[99~x", {"text:x"}},
    {"\x1b[?1;2cx", {"text:x"}},
    {"\x1b[12;40Rx", {"text:x"}},
    {"\x1b[1;2;3Ax", {"text:x"}},
    {"\x1b[1:5Ax", {"text:x"}},
    {"\x1b[1 2qx", {"text:x"}},
    {"\x1b[1;99Ax", {"text:x"}},
    {"\x1b[<1;2Mx", {"text:x"}},
    {"\x1bOzx", {"text:x"}},
    {"\x1b[" + std::string(200, '1') + "Ax", {"text:x"}},
    {"\x1b[" + std::string(200, ';') + "\x03", {"ctrl+c"}},
    // A control byte cuts a sequence short and is a key of its own.
    {"\x1b[1\x03", {"ctrl+c"}},
    {"\x1b[1;\x1b[B", {"down"}},
    // The terminal's answer to the background colour query is a message of
    // its own, ended by BEL or ST, in every channel width; never keys.
    {"\x1b]11;rgb:ffff/ffff/ffff\x07", {"background:ffff/ffff/ffff"}},
    {"\x1b]11;rgb:1e1e/1e1e/2e2e\x1b\\", {"background:1e1e/1e1e/2e2e"}},
    {"\x1b]11;rgb:ff/80/00\x07", {"background:ffff/8080/0000"}},
    {"\x1b]11;rgb:f/8/0\x1b\\", {"background:ffff/8888/0000"}},
    {"\x1b]11;rgb:fff/800/000\x07", {"background:ffff/8008/0000"}},
    {"\x1b]11;rgb:FFFF/AbCd/0000\x07", {"background:ffff/abcd/0000"}},
    {"\x1b]11;RGB:ff/ff/ff\x07", {"background:ffff/ffff/ffff"}},
    {"\x1b]11;rgba:ffff/ffff/ffff/c000\x07", {"background:ffff/ffff/ffff"}},
    {"a\x1b]11;rgb:0/0/0\x07"
     "b",
     {"text:a", "background:0000/0000/0000", "text:b"}},
    // Malformed answers, and answers this program never asks for, go whole.
    {"\x1b]11;rgb:ffff/ffff\x07x", {"text:x"}},
    {"\x1b]11;rgb:0/0/0/0\x07x", {"text:x"}},
    {"\x1b]11;rgb:fffff/0/0\x07x", {"text:x"}},
    {"\x1b]11;rgb:/0/0\x07x", {"text:x"}},
    {"\x1b]11;rgb:0//0\x07x", {"text:x"}},
    {"\x1b]11;rgb:g/0/0\x07x", {"text:x"}},
    {"\x1b]11;rgb:-1/0/0\x07x", {"text:x"}},
    {"\x1b]11;rgb:0/0/0/\x07x", {"text:x"}},
    {"\x1b]11;rgbx0/0/0\x07x", {"text:x"}},
    {"\x1b]11;#ffffff\x07x", {"text:x"}},
    {"\x1b]11;?\x07x", {"text:x"}},
    {"\x1b]11;rgb:0/0/\xc3\xa9\x07x", {"text:x"}},
    {"\x1b]10;rgb:0/0/0\x07x", {"text:x"}},
    {"\x1b]111;rgb:0/0/0\x07x", {"text:x"}},
    {"\x1b]52;c;" + std::string(200, 'A') + "\x07x", {"text:x"}},
    {"\x1b]52;c;" + std::string(200, 'A') + "\x1b\\x", {"text:x"}},
    // Cut short, truncated or not an answer at all.
    {"\x1b]11;rgb:0/0\x03", {"ctrl+c"}},
    {"\x1b]11;rgb:0/0\x1b[A", {"up"}},
    {"\x1b]11;rgb:ffff/ff", {}},
    {"\x1b]11;rgb:ffff/ffff/ffff\x1b", {}},
    {"\x1b]", {"alt+]"}},
    {"\x1b]x", {"alt+]", "text:x"}},
    // Invalid UTF-8 is U+FFFD; C1 controls are dropped.
    {"\xff", {"text:" + fffd}},
    {"\xc3(", {"text:" + fffd, "text:("}},
    {"\xed\xa0\x80", {"text:" + fffd, "text:" + fffd, "text:" + fffd}},
    {"\xc2\x85x", {"text:x"}},
};

TEST(Decoder, SequenceTable) {
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(decode({c.input}), c.want) << "in one read";
    EXPECT_EQ(decode(byteByByte(c.input)), c.want) << "one byte per read";
  }
}

TEST(Decoder, SplitReads) {
  EXPECT_EQ(decode({"\x1b[1;", "5A"}), Strings{"ctrl+up"});
  EXPECT_EQ(decode({"\x1b", "[A"}), Strings{"up"});
  EXPECT_EQ(decode({"\xc3", "\xa9"}), Strings{"text:é"});
  EXPECT_EQ(decode({"\xe6\x97", "\xa5x"}), (Strings{"text:日", "text:x"}));
  EXPECT_EQ(decode({"\x1b[<0;1", "0;5M"}), Strings{"mouse:left press 9,4"});
  EXPECT_EQ(decode({"\x1b[200~ab", "c\x1b[20", "1~"}), Strings{"paste:abc"});
  EXPECT_EQ(decode({"\x1b[200~ab\x1b[20", "0x\x1b[201~"}), Strings{"paste:ab\x1b[200x"});
  EXPECT_EQ(decode({"\x1b[M", " !", "!"}), Strings{"mouse:left press 0,0"});
  EXPECT_EQ(decode({"\x1b]11;rgb:ff", "ff/0/0\x1b", "\\q"}),
            (Strings{"background:ffff/0000/0000", "text:q"}));
}

TEST(Decoder, LoneEscapeWaitsForQuiet) {
  term::Decoder decoder;
  term::InputTime t0 = term::InputTime{} + 1h;
  decoder.feed("\x1b", t0);
  EXPECT_TRUE(decoder.take(t0).empty());
  ASSERT_TRUE(decoder.deadline());
  EXPECT_EQ(*decoder.deadline(), t0 + 50ms);
  EXPECT_TRUE(decoder.take(t0 + 49ms).empty());
  auto got = decoder.take(t0 + 50ms);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(describe(got[0]), "esc");
  EXPECT_FALSE(decoder.deadline());
}

TEST(Decoder, QuietSettlesWhatWaits) {
  // What is still waiting when the input goes quiet, and what follows it.
  struct Timed {
    std::string first;
    std::string later;
    Strings want;
  };
  const std::vector<Timed> timed = {
      {"\x1b", "[A", {"esc", "text:[", "text:A"}},
      {"\x1b[", "A", {"alt+[", "text:A"}},
      {"\x1bO", "A", {"alt+O", "text:A"}},
      {"\x1b[1;", "5A", {"text:5", "text:A"}},
      {"\xc3", "x", {"text:" + fffd, "text:x"}},
      {"\x1b\xc3", "x", {"esc", "text:" + fffd, "text:x"}},
      {"\x1b[" + std::string(100, '1'), "2Ax", {"text:2", "text:A", "text:x"}},
      // Half an answer is dropped; the rest, coming late, cannot be told from keys.
      {"\x1b]11;rgb:ffff/", "x", {"text:x"}},
      {"\x1b]", "11", {"alt+]", "text:1", "text:1"}},
      {"\x1b]52;c;" + std::string(100, 'A'), "x", {"text:x"}},
  };
  for (const auto& t : timed) {
    SCOPED_TRACE(testing::PrintToString(t.first));
    term::Decoder decoder;
    term::InputTime t0{};
    Strings out;
    decoder.feed(t.first, t0);
    for (auto& m : decoder.take(t0 + 60ms)) out.push_back(describe(m));
    decoder.feed(t.later, t0 + 60ms);
    for (auto& m : decoder.take(t0 + 10s)) out.push_back(describe(m));
    EXPECT_EQ(out, t.want);
  }
}

TEST(Decoder, PasteWithoutEndIsDeliveredAfterLongerQuiet) {
  term::Decoder decoder;
  term::InputTime t0{};
  decoder.feed("\x1b[200~some text", t0);
  EXPECT_TRUE(decoder.take(t0 + 500ms).empty()) << "a slow paste is not cut at the ESC wait";
  decoder.feed(" more", t0 + 500ms);
  EXPECT_TRUE(decoder.take(t0 + 1400ms).empty());
  auto got = decoder.take(t0 + 1500ms);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(describe(got[0]), "paste:some text more");
  decoder.feed("q", t0 + 2s);
  got = decoder.take(t0 + 2s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(describe(got[0]), "text:q") << "keys after the paste are keys again";
}

TEST(Decoder, LargePasteInManyReads) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\r\x1b[1m";
  Strings reads{"\x1b[200~"};
  for (std::size_t i = 0; i < text.size(); i += 1000) reads.push_back(text.substr(i, 1000));
  reads.push_back("\x1b[201~");
  EXPECT_EQ(decode(reads), Strings{"paste:" + text});
}

}  // namespace
