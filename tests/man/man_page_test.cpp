// The manual pages: mandoc's lint finds no warning, man renders them
// without a complaint from the formatter, and the rendered text documents
// every form of DORVANE_LINE the door accepts, every variable it reads, the
// session log's line and the exit codes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dorvane/term/line_config.h"
#include "support/command.h"

namespace {

using testing_support::RunCommand;

const std::string kPages[] = {SOURCE_DIR "/man/dorvane.1", SOURCE_DIR "/man/bbsad.1"};

TEST(ManPages, PassMandocsLint) {
  for (const std::string& page : kPages) {
    SCOPED_TRACE(page);
    const auto lint = RunCommand({"mandoc", "-Tlint", "-W", "warning", page});
    EXPECT_EQ(lint.code, 0) << lint.out << lint.err;
    EXPECT_EQ(lint.out + lint.err, "");
  }
}

// What man shows: rendered by man-db and groff, with their warnings on.
std::string Rendered(const std::string& page) {
  const auto man = RunCommand({"man", "--warnings", "-E", "UTF-8", "-l", page},
                              {"MANWIDTH=80", "MAN_KEEP_FORMATTING=0", "LC_ALL=C.UTF-8"});
  EXPECT_EQ(man.code, 0) << man.err;
  EXPECT_EQ(man.err, "") << "the formatter's warnings";
  return man.out;
}

// The rendered page's words, with man's hyphenation at line ends undone.
std::string Words(std::string text) {
  std::string words;
  bool blank = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\b' && !words.empty()) {  // overstrike: keep the second glyph
      words.pop_back();
      continue;
    }
    if (ch == ' ' || ch == '\n') {
      if (!blank) words.push_back(' ');
      blank = true;
      continue;
    }
    blank = false;
    words.push_back(ch);
  }
  // "‐" (U+2010), groff's hyphen at a line break, joins the word again.
  for (std::size_t at; (at = words.find("\xE2\x80\x90 ")) != std::string::npos;) words.erase(at, 4);
  return words;
}

TEST(ManPages, DorvaneDocumentsEveryLineFormAndVariable) {
  const std::string text = Words(Rendered(kPages[0]));
  for (const char* section :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "ARGUMENTS", "ENVIRONMENT", "THE SESSION LOG",
        "THE SYSOP'S KEYBOARD", "FILES", "EXIT STATUS", "EXAMPLES"})
    EXPECT_NE(text.find(std::string(" ") + section + " "), std::string::npos) << section;

  // Each form of the door's own table of forms.
  for (const dorvane::LineForm& form : dorvane::kLineFormTable) {
    const std::string spelled =
        std::string(form.name) + (form.argument.empty() ? "" : ":" + std::string(form.argument));
    EXPECT_NE(text.find(" " + spelled), std::string::npos) << spelled;
  }

  for (const char* variable :
       {"RA", "DORVANE_LINE", "DORVANE_DRIVE_X", "DORVANE_CALLER_CHARSET", "DORVANE_CALLER_KEYS",
        "DORVANE_IDLE_S", "DORVANE_LANGUAGE", "DORVANE_LOG", "DORVANE_VIA", "door32:PATH", "cp437",
        "utf-8", "auto", "bytes", "terminal", "de", "en"})
    EXPECT_NE(text.find(std::string(" ") + variable + " "), std::string::npos) << variable;
  // The session log's line: its fields, and every way a session ends.
  for (const char* field :
       {"dorvane session start=", " seconds=", " line=telnet ", " node=2 ", " caller=door32 ",
        " handle=", " name=", " screens=last,top,list ", " end=quit "})
    EXPECT_NE(text.find(field), std::string::npos) << field;
  for (const char* word : {"via", "peer", "node", "caller", "door32", "exitinfo", "unknown"})
    EXPECT_NE(text.find(std::string(" ") + word), std::string::npos) << word;
  for (const char* end :
       {"quit", "idle", "time-up", "hangup", "break", "signal signal=N",
        "file-error code=N file=", "no-keyboard", "terminal-lost", "error code=N"})
    EXPECT_NE(text.find(std::string(" ") + end), std::string::npos) << "end=" << end;
  for (const char* code : {" 0 ", " 1 ", " 2, 3, 4, 5, 100 ", " 128 + N ", " 143,", " 255 "})
    EXPECT_NE(text.find(code), std::string::npos) << "exit code" << code;
  for (const char* line : {"Runtime error 003: path too long", "signals cannot be handled",
                           "the line cannot be opened", "the log cannot be opened",
                           "no caller on line and no terminal for the sysop's keys"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(ManPages, BbsadRenders) {
  const std::string text = Words(Rendered(kPages[1]));
  for (const char* words : {" NAME ", " SYNOPSIS ", " EXIT STATUS ", " ESC ", " SDL_AUDIODRIVER ",
                            "bbsad.ans", " 129, ", "signals cannot be handled"})
    EXPECT_NE(text.find(words), std::string::npos) << words;
}

}  // namespace
