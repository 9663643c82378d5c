// The escape tokenizer as scripts of input and the events expected, for the
// grammars of a terminal's output and of its keys and reports; each script
// fed whole (the parameters in one loop) and a byte at a time, then flushed.
#include "pc/escape_tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pc {
namespace {

// What a console reads: controls act inside a sequence, nothing kept.
constexpr EscapeGrammar kOutput{.controls_act_inside = true, .keep_bytes = false};
// What a terminal's keys send: SS3, the linux console's F1..F5, ':'.
constexpr EscapeGrammar kKeys{.colon_parameters = true, .ss3 = true, .linux_keys = true};
// Its keys and its reports: DCS and OSC strings as well.
constexpr EscapeGrammar kReports{
    .colon_parameters = true, .ss3 = true, .linux_keys = true, .strings = "P]"};
// Every control string.
constexpr EscapeGrammar kStrings{.strings = "P]X^_"};

// Two lower-case digits per byte, a space between bytes and none at the ends, so 1b and 5b give
// "1b 5b". An empty span gives an empty string, which is why a grammar that keeps no bytes is
// expected to yield "unfinished csi " with a trailing space.
std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    // Exactly enough for a space, two digits and the terminating NUL; a byte never needs a third
    // digit.
    char digits[4];
    std::snprintf(digits, sizeof digits, "%s%02x", text.empty() ? "" : " ", byte);
    text += digits;
  }
  return text;
}

const char* KindName(SequenceKind kind) {
  // There is no default, so a compiler that warns about unhandled enumerators points here when a
  // kind is added. The "?" below is reached only by a value that matches no case.
  switch (kind) {
    case SequenceKind::kCsi:
      return "csi";
    case SequenceKind::kSs3:
      return "ss3";
    case SequenceKind::kLinuxKey:
      return "linux";
    case SequenceKind::kDcs:
      return "dcs";
    case SequenceKind::kOsc:
      return "osc";
    case SequenceKind::kSos:
      return "sos";
    case SequenceKind::kPm:
      return "pm";
    case SequenceKind::kApc:
      return "apc";
  }
  return "?";
}

// Each event one line of text, a run of text bytes one event however it
// was fed: "text ab", "ctrl 0d", "esc 78" (the byte after it, "-" for none),
// "csi ?1;;5 $ h" (marker, parameters with empty ones empty, "$" for an
// intermediate, "!" for a stray marker, ":" for sub-parameters, final),
// "ss3 P", "linux A", "osc <its bytes>", "unfinished csi <its bytes>".
class Recorder final : public EscapeHandler {
 public:
  std::vector<std::string> events;

  void Text(std::uint8_t byte) override {
    // The emptiness check must come first, since back() on an empty vector is undefined. Any other
    // event in between ends the run: "ab\r\ncd" gives two text events with two controls between
    // them.
    if (events.empty() || !events.back().starts_with("text ")) events.push_back("text ");
    events.back().push_back(static_cast<char>(byte));
  }
  void Control(std::uint8_t byte) override { events.push_back("ctrl " + Hex({&byte, 1})); }
  // The byte that follows is only named here; it also arrives as its own event, so ESC x gives
  // "esc 78" and then "text x".
  void LoneEscape(int next) override {
    // Converted before the test for kNoByte, but the result is used only when there really is a
    // byte.
    const auto byte = static_cast<std::uint8_t>(next);
    events.push_back("esc " + (next == kNoByte ? std::string("-") : Hex({&byte, 1})));
  }
  void Sequence(const EscapeSequence& s) override {
    std::string text = KindName(s.kind);
    // Control strings are shown by their raw bytes and linux keys by their final byte alone, so
    // both leave before the parameter format below.
    if (IsControlString(s.kind) || s.kind == SequenceKind::kLinuxKey) {
      text += " " + (IsControlString(s.kind) ? Hex(s.bytes()) : std::string(1, s.final_byte));
      events.push_back(text);
      return;
    }
    text += " ";
    if (s.private_marker != 0) text.push_back(static_cast<char>(s.private_marker));
    // An empty parameter is negative and prints nothing, yet its separator stays: ESC [ ; 5 H
    // reads "csi ;5 H" and ESC [ 2 ; H reads "csi 2; H". With no number at all the two spaces
    // meet, as in "csi  m".
    for (int i = 0; i < s.count; ++i) {
      if (i > 0) text += ";";
      if (s.params[static_cast<std::size_t>(i)] >= 0)
        text += std::to_string(s.params[static_cast<std::size_t>(i)]);
    }
    // The flags print in this fixed order, wherever they stood in the input. "$" marks that there
    // was an intermediate, not which one: the space in ESC [ 2 SP q also shows as "$".
    if (s.has_intermediate) text += " $";
    if (s.stray_marker) text += " !";
    if (s.sub_parameters) text += " :";
    text += " ";
    text.push_back(static_cast<char>(s.final_byte));
    events.push_back(text);
  }
  void Unfinished(const EscapeSequence& s) override {
    events.push_back(std::string("unfinished ") + KindName(s.kind) + " " + Hex(s.bytes()));
  }
};

struct Script {
  const char* name;
  // A hex escape in a literal swallows every hex digit after it, so a script with a digit or a
  // letter from a to f right behind one must split the literal.
  std::string input;
  std::vector<std::string> events;
};

// The grammar is a template argument by reference, so it must be a constexpr object with static
// storage, like the constants above.
template <const EscapeGrammar& kGrammar>
std::vector<std::string> Run(const std::string& input, bool whole) {
  EscapeTokenizer<kGrammar> tokenizer;
  Recorder recorder;
  const auto* next = reinterpret_cast<const std::uint8_t*>(input.data());
  const auto* const end = next + input.size();
  // FeedUntilGround may stop before the end, so the loop goes on from the pointer it returns; both
  // branches must consume all the input before the flush.
  if (whole) {
    while (next < end) next = tokenizer.FeedUntilGround(next, end, recorder);
  } else {
    for (; next < end; ++next) tokenizer.Feed(*next, recorder);
  }
  // An ESC or a sequence still open at the end of the input is reported only by this call: "a" and
  // ESC give "text a", then "esc -". The tokenizer must be back at ground afterwards, whatever the
  // script left open.
  tokenizer.Flush(recorder);
  EXPECT_TRUE(tokenizer.AtGround());
  return recorder.events;
}

template <const EscapeGrammar& kGrammar>
void RunScripts(const std::vector<Script>& scripts) {
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    // Both ways of feeding are held to the same list, so a script cannot pass if they differ.
    EXPECT_EQ(Run<kGrammar>(script.input, true), script.events) << "fed whole";
    EXPECT_EQ(Run<kGrammar>(script.input, false), script.events) << "fed a byte at a time";
  }
}

// With this grammar CAN and SUB cancel a sequence without an event of their own, while DEL, a high
// byte or a colon ends it and then counts as text.
TEST(EscapeTokenizer, ATerminalsOutput) {
  RunScripts<kOutput>({
      {"text and controls", "ab\r\ncd", {"text ab", "ctrl 0d", "ctrl 0a", "text cd"}},
      {"high bytes and DEL are text", "\x84\x7f\xff", {"text \x84\x7f\xff"}},
      {"a colour", "\x1b[0;1;31m", {"csi 0;1;31 m"}},
      {"no parameter", "\x1b[m", {"csi  m"}},
      {"empty parameters", "\x1b[;5H\x1b[2;H", {"csi ;5 H", "csi 2; H"}},
      {"a private mode", "\x1b[?25l", {"csi ?25 l"}},
      {"a marker after the start is stray", "\x1b[1?2h", {"csi 12 ! h"}},
      {"an intermediate", "\x1b[2 q", {"csi 2 $ q"}},
      {"a large number is clamped", "\x1b[123456789H", {"csi 9999 H"}},
      {"parameters beyond sixteen are dropped",
       "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m",
       {"csi 1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16 m"}},
      {"a control acts inside a sequence", "\x1b[1\r2H", {"ctrl 0d", "csi 12 H"}},
      {"CAN cancels a sequence", "\x1b[12\x18x", {"unfinished csi ", "text x"}},
      {"SUB cancels a sequence", "\x1b[\x1ax", {"unfinished csi ", "text x"}},
      {"DEL ends a sequence and is text", "\x1b[1\x7fH", {"unfinished csi ", "text \x7fH"}},
      {"a high byte ends a sequence", "\x1b[1\x9bH", {"unfinished csi ", "text \x9bH"}},
      {"a colon cannot belong here", "\x1b[38:5m", {"unfinished csi ", "text :5m"}},
      {"an ESC begins afresh", "\x1b[1\x1b[2J", {"unfinished csi ", "csi 2 J"}},
      {"ESC and a letter", "\x1bx", {"esc 78", "text x"}},
      {"ESC and a control", "\x1b\r", {"esc 0d", "ctrl 0d"}},
      {"ESC twice", "\x1b\x1b[A", {"esc 1b", "csi  A"}},
      {"no SS3 here", "\x1bOP", {"esc 4f", "text OP"}},
      {"no strings here", "\x1b]0;t\x07", {"esc 5d", "text ]0;t", "ctrl 07"}},
      {"no linux keys here", "\x1b[[A", {"csi  [", "text A"}},
      {"ESC at the end", "a\x1b", {"text a", "esc -"}},
      {"a sequence at the end", "\x1b[1;", {"unfinished csi "}},
  });
}

// Here a control inside a sequence tears it off and is then reported itself, CAN included, and the
// unfinished event carries the bytes read so far, ESC first.
TEST(EscapeTokenizer, ATerminalsKeys) {
  RunScripts<kKeys>({
      {"a cursor key", "\x1b[A", {"csi  A"}},
      {"a modified one", "\x1b[1;5A", {"csi 1;5 A"}},
      {"an SS3 key", "\x1bOP", {"ss3  P"}},
      {"an SS3 key with a modifier", "\x1bO5P", {"ss3 5 P"}},
      {"a linux console key", "\x1b[[A", {"linux A"}},
      {"not a linux key after parameters", "\x1b[1[", {"csi 1 ["}},
      {"a linux key torn off", "\x1b[[1", {"unfinished csi 1b 5b 5b", "text 1"}},
      {"sub-parameters", "\x1b[38:5:1m", {"csi 38;5;1 : m"}},
      {"a control tears a key off", "\x1b[1\rx", {"unfinished csi 1b 5b 31", "ctrl 0d", "text x"}},
      {"CAN tears it off too", "\x1b[1\x18", {"unfinished csi 1b 5b 31", "ctrl 18"}},
      {"urxvt's Shift+Home", "\x1b[7$", {"unfinished csi 1b 5b 37 24"}},
      {"urxvt's Ctrl+Up", "\x1bOa", {"ss3  a"}},
      {"Alt and a key", "\x1b\x1b[B", {"esc 1b", "csi  B"}},
      {"no strings here either", "\x1bP", {"esc 50", "text P"}},
      {"ESC O at the end", "\x1bO", {"unfinished ss3 1b 4f"}},
  });
}

// Inside a string CR is content, and so is BEL except in an OSC, which it ends. An ESC not
// followed by a backslash stays among the unfinished string's bytes, and the byte after it is
// handled from ground, with no "esc" event.
TEST(EscapeTokenizer, ATerminalsReports) {
  RunScripts<kReports>({
      {"a cursor report", "\x1b[12;34R", {"csi 12;34 R"}},
      {"device attributes", "\x1b[?64;1c", {"csi ?64;1 c"}},
      {"an OSC ended by BEL", "\x1b]11;x\x07", {"osc 1b 5d 31 31 3b 78 07"}},
      {"an OSC ended by ST", "\x1b]1\x1b\\", {"osc 1b 5d 31 1b 5c"}},
      {"a DCS holds controls", "\x1bP\r\x07\x1b\\", {"dcs 1b 50 0d 07 1b 5c"}},
      {"an ESC that is no ST breaks a string off",
       "\x1b]0;t\x1bq",
       {"unfinished osc 1b 5d 30 3b 74 1b", "text q"}},
      {"a string at the end", "\x1bPab", {"unfinished dcs 1b 50 61 62"}},
      {"no APC in this grammar", "\x1b_x", {"esc 5f", "text _x"}},
  });
  RunScripts<kStrings>({
      {"an APC", "\x1b_Gi=1\x1b\\", {"apc 1b 5f 47 69 3d 31 1b 5c"}},
      {"an SOS", "\x1bXx\x1b\\", {"sos 1b 58 78 1b 5c"}},
      {"a PM", "\x1b^x\x1b\\", {"pm 1b 5e 78 1b 5c"}},
      {"BEL ends no string but an OSC", "\x1b_\x07\x1b\\", {"apc 1b 5f 07 1b 5c"}},
  });
}

TEST(EscapeTokenizer, WhatHasBegunAndWhetherAByteGoesOnWithIt) {
  EscapeTokenizer<kReports> tokenizer;
  Recorder recorder;
  EXPECT_EQ(tokenizer.Pending(), 0u);
  // At ground nothing has begun, so even "[" goes on with nothing.
  EXPECT_FALSE(tokenizer.Continues('['));
  tokenizer.Feed(0x1B, recorder);
  EXPECT_EQ(tokenizer.phase(), EscapeTokenizer<kReports>::Phase::kEscape);
  // Continues only asks: these four questions leave the ESC pending, and the bytes fed next still
  // join it.
  EXPECT_TRUE(tokenizer.Continues('['));
  EXPECT_TRUE(tokenizer.Continues('O'));
  EXPECT_TRUE(tokenizer.Continues(']'));
  EXPECT_FALSE(tokenizer.Continues('x'));
  for (char byte : std::string("[12;")) tokenizer.Feed(static_cast<std::uint8_t>(byte), recorder);
  EXPECT_EQ(tokenizer.phase(), EscapeTokenizer<kReports>::Phase::kSequence);
  // ESC, "[", "1", "2" and ";" make five.
  EXPECT_EQ(tokenizer.Pending(), 5u);
  EXPECT_TRUE(tokenizer.Continues('3'));
  // A marker this late is stray, but it does not end the sequence.
  EXPECT_TRUE(tokenizer.Continues('?'));
  EXPECT_FALSE(tokenizer.Continues('R')) << "it completes the sequence";
  EXPECT_FALSE(tokenizer.Continues('\r')) << "it tears the sequence off";
  // Neither the questions nor the bytes of an open sequence produce an event; the flush below is
  // what reports them.
  EXPECT_TRUE(recorder.events.empty());
  tokenizer.Flush(recorder);
  EXPECT_EQ(recorder.events, std::vector<std::string>{"unfinished csi 1b 5b 31 32 3b"});
  EXPECT_EQ(tokenizer.Pending(), 0u);

  // A sequence longer than what is kept says it was cut.
  recorder.events.clear();
  // ESC and "[", kMaxBytes digits and the "A" come to kMaxBytes + 3 bytes, so the final byte lies
  // beyond what is kept and must still be recognised.
  const std::string long_one = "\x1b[" + std::string(EscapeSequence::kMaxBytes, '1') + "A";
  bool cut = false;
  // A local class cannot use the function's automatic variables, so the flag is handed in by
  // reference.
  class CutSeen final : public EscapeHandler {
   public:
    explicit CutSeen(bool& cut) : cut_(cut) {}
    void Text(std::uint8_t) override {}
    void Control(std::uint8_t) override {}
    void LoneEscape(int) override {}
    void Sequence(const EscapeSequence& s) override {
      // All three must hold at once: the cut is flagged, exactly kMaxBytes bytes are kept, and the
      // final byte is right. If no sequence is reported, the flag stays false and the test fails.
      cut_ = s.cut() && s.bytes().size() == EscapeSequence::kMaxBytes && s.final_byte == 'A';
    }
    void Unfinished(const EscapeSequence&) override {}

   private:
    bool& cut_;
  } seen(cut);
  // The same tokenizer serves again because the flush left it at ground; the handler is passed
  // with each byte, so it can be another one.
  for (char byte : long_one) tokenizer.Feed(static_cast<std::uint8_t>(byte), seen);
  EXPECT_TRUE(cut);
}

}  // namespace
}  // namespace pc
