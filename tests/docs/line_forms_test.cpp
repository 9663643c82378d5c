// docs/line.md against the door's own table of DORVANE_LINE's forms: a row
// of its table for every form, the report's list of forms as the door
// writes it, and every name the session log gives the line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "dorvane/term/line_config.h"

namespace {

std::string LinePage() {
  std::ifstream in(SOURCE_DIR "/docs/line.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Spelled(const dorvane::LineForm& form) {
  std::string text(form.name);
  if (!form.argument.empty()) text += ":" + std::string(form.argument);
  return text;
}

TEST(LineDocs, EveryFormHasItsRow) {
  const std::string page = LinePage();
  ASSERT_FALSE(page.empty());
  for (const dorvane::LineForm& form : dorvane::kLineFormTable)
    EXPECT_NE(page.find("| `" + Spelled(form) + "` |"), std::string::npos) << Spelled(form);
}

TEST(LineDocs, TheReportShownIsTheDoorsOwn) {
  const std::string report = std::string("accepted: ") + std::string(dorvane::kLineForms) + "\n";
  EXPECT_NE(LinePage().find(report), std::string::npos) << report;
}

TEST(LineDocs, TheSessionLogNamesEveryForm) {
  const std::string page = LinePage();
  const std::size_t sentence = page.find("`line=` is the form of `DORVANE_LINE`");
  ASSERT_NE(sentence, std::string::npos);
  const std::string names = page.substr(sentence, page.find("`end=`", sentence) - sentence);
  EXPECT_NE(names.find("`" + std::string(dorvane::kUnsetLineLogName) + "`"), std::string::npos);
  for (const dorvane::LineForm& form : dorvane::kLineFormTable)
    EXPECT_NE(names.find("`" + std::string(form.name) + "`"), std::string::npos) << form.name;
}

}  // namespace
