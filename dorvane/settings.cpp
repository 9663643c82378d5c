// DORVANE_LANGUAGE into the run's language, DORVANE_VIA into the session's
// record.
#include "dorvane/settings.h"

#include "dorvane/run.h"

namespace dorvane {

bool SetUpLanguage(std::string_view value) {
  // Only the value is folded, so `name` must be given in lower case: "EN" matches "en", while
  // "eng" already fails on its length.
  const auto is = [value](std::string_view name) {
    if (value.size() != name.size()) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char ch = value[i];
      if ((ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch) != name[i])
        return false;
    }
    return true;
  };
  if (value.empty() || is("de")) {
    Door.Language = ScreenLanguage::kGerman;
    return true;
  }
  if (is("en")) {
    Door.Language = ScreenLanguage::kEnglish;
    return true;
  }
  // A refused value leaves Door.Language as it was.
  ReportSetting("DORVANE_LANGUAGE", value, "not a language of the door's", kLanguageForms);
  return false;
}

bool SetUpVia(std::string_view value) {
  // FormatSessionLine writes this word unquoted, so a blank in it would split the line's fields.
  const auto word_byte = [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '-' || ch == '_';
  };
  bool word = value.size() <= kViaMostBytes;
  // An empty value skips the loop and is accepted; the session line then has no via field.
  for (char ch : value) word = word && word_byte(ch);
  if (!word) {
    ReportSetting("DORVANE_VIA", value,
                  "must be a word of 1 to 16 letters, digits, '-' or '_', such as ssh or telnet");
    return false;
  }
  // Once this is non-empty, PutCaller no longer takes names from EXITINFO.BBS.
  Door.Session.via = value;
  return true;
}

}  // namespace dorvane
