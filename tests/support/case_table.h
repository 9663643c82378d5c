// Tables of cases as parameterised tests: each case of a table runs as a
// test of its own, on a fixture of its own (fresh state, whatever the case
// before it left), named after the case, so that ctest lists it and it can
// run alone (--gtest_filter=*/ItsName).
//
//   struct TieCase { const char* name; ... };  // the name in words
//   const TieCase kTieCases[] = {{"a tie keeps the earlier user", ...}, ...};
//   using TieTest = testing_support::CaseTest<SomeFixture, TieCase>;
//   TEST_P(TieTest, RanksInFileOrder) { const TieCase& c = TheCase(); ... }
//   INSTANTIATE_TEST_SUITE_P(Cases, TieTest, testing_support::ValuesOf(kTieCases),
//                            testing_support::CaseName());
// names the case TieTest.RanksInFileOrder/ATieKeepsTheEarlierUser.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A case as the test's parameter: printed by its name.
template <class C>
struct Named {
  C value;
};
template <class C>
std::ostream& operator<<(std::ostream& out, const Named<C>& named) {
  return out << named.value.name;
}

// "a tie keeps the earlier user" as gtest takes a name: ATieKeepsTheEarlierUser.
inline std::string CaseIdentifier(std::string_view phrase) {
  std::string name;
  bool word_start = true;
  for (char ch : phrase) {
    if (ch == '\'') continue;  // "list's" is one word
    const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    const bool digit = ch >= '0' && ch <= '9';
    if (!letter && !digit) {
      word_start = true;
      continue;
    }
    name.push_back(word_start && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch);
    word_start = false;
  }
  return name;
}

template <class C, std::size_t N>
auto ValuesOf(const C (&table)[N]) {
  std::vector<Named<C>> cases;
  for (const C& c : table) cases.push_back(Named<C>{c});
  return testing::ValuesIn(cases);
}

struct CaseName {
  template <class C>
  std::string operator()(const testing::TestParamInfo<Named<C>>& info) const {
    return CaseIdentifier(info.param.value.name);
  }
};

// A fixture whose tests run once for each case of a table.
template <class Fixture, class C>
class CaseTest : public Fixture, public testing::WithParamInterface<Named<C>> {
 protected:
  const C& TheCase() const { return this->GetParam().value; }
};

}  // namespace testing_support
