// The door's own texts in each of its languages as the caller must receive
// them, written out here on their own, never taken from the door's code: one
// table, which the golden tests of the screens read in the language they run.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "dorvane/run.h"
#include "pc/cp437.h"
#include "support/cp437_string.h"

namespace testing_support {

struct ScreenTexts {
  const char* language;  // for the names of the tests' cases
  std::string help;      // the home screen's box
  std::string entries[4];
  std::string last_callers_header;
  std::string top_callers_header;
  std::string caller_list_header;
  std::string press_any_key;
  std::string please_wait;
  std::string page_prompt;
};

namespace expected_texts {

using namespace pc::literals;

inline const ScreenTexts kGerman = {
    .language = "German",
    .help = Cp437String("                 Benutze 2,8 und Return zum auswählen  "_cp437),
    .entries =
        {
            "-=> 15 letzten Caller     <=-",
            "-=> 15 besten Caller      <=-",
            "-=> gesammte Caller-Liste <=-",
            "-=> Zeq-Dorvane beenden   <=-",
        },
    .last_callers_header = Cp437String(
        "│Line│LogOn│LogOff│       Name            │         Ort          │Baud │Anrufe│"_cp437),
    .top_callers_header = Cp437String(
        "│  Nr  │           Name                   │           Ort             │Anrufe│"_cp437),
    .caller_list_header = Cp437String(
        "│  Nr  │           Name              │           Ort             │DwnLo│Anrufe│"_cp437),
    .press_any_key = Cp437String(">drücke irgendeine Taste<"_cp437),
    .please_wait = ">Bitte warten<",
    .page_prompt = Cp437String("mit beliebige Taste weiter oder ESC für Ende"_cp437),
};

inline const ScreenTexts kEnglish = {
    .language = "English",
    .help = "                 Use 2, 8 and Return to choose         ",
    .entries =
        {
            "-=> last 15 callers       <=-",
            "-=> top 15 callers        <=-",
            "-=> whole caller list     <=-",
            "-=> quit Zeq-Dorvane      <=-",
        },
    .last_callers_header = Cp437String(
        "│Line│LogOn│LogOff│       Name            │       Location       │Baud │Calls │"_cp437),
    .top_callers_header = Cp437String(
        "│  No  │           Name                   │         Location          │Calls │"_cp437),
    .caller_list_header = Cp437String(
        "│  No  │           Name              │         Location          │Downl│Calls │"_cp437),
    .press_any_key = ">hit any key to continue<",
    .please_wait = ">Please wait<",
    .page_prompt = "press any key for more or ESC for the end   ",
};

}  // namespace expected_texts

inline const ScreenTexts& ExpectedTexts(dorvane::ScreenLanguage language) {
  return language == dorvane::ScreenLanguage::kEnglish ? expected_texts::kEnglish
                                                       : expected_texts::kGerman;
}
// In the language of the run.
inline const ScreenTexts& ExpectedTexts() {
  return ExpectedTexts(dorvane::Door.Language);
}

// Both languages, for the cases of a test run in each; named by ScreenTexts.language.
inline constexpr dorvane::ScreenLanguage kLanguages[] = {dorvane::ScreenLanguage::kGerman,
                                                         dorvane::ScreenLanguage::kEnglish};
inline std::string LanguageName(const testing::TestParamInfo<dorvane::ScreenLanguage>& info) {
  return ExpectedTexts(info.param).language;
}

// A fixture whose tests run once in each language: TEST_P on it, and
// INSTANTIATE_TEST_SUITE_P(Languages, ..., testing::ValuesIn(kLanguages), LanguageName).
template <class Fixture>
class InEachLanguage : public Fixture, public testing::WithParamInterface<dorvane::ScreenLanguage> {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    dorvane::Door.Language = this->GetParam();
  }
};

}  // namespace testing_support

namespace dorvane {
// A case's language as gtest and ctest name it.
inline void PrintTo(ScreenLanguage language, std::ostream* out) {
  *out << testing_support::ExpectedTexts(language).language;
}
}  // namespace dorvane
