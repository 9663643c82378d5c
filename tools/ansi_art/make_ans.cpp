// make_ans: writes a 4000-byte text page (.BIN) as an .ANS file with SAUCE,
// for a BBS to show its callers.
//   make_ans <page.bin> <out.ans> <title> <author> <group> <CCYYMMDD>
// A page whose cells hold control bytes (01h to 1Fh, or 7Fh), which a
// caller's terminal would act on instead of showing, is refused (exit 1).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/ansi_art/ans_file.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: make_ans <page.bin> <out.ans> <title> <author> <group> <CCYYMMDD>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> page((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  if (page.size() != ansi_art::kPageBytes) {
    std::fprintf(stderr, "make_ans: %s is not a page of %zu bytes\n", argv[1],
                 ansi_art::kPageBytes);
    return 1;
  }
  for (std::size_t i = 0; i < page.size(); i += 2) {
    if ((page[i] != 0 && page[i] < 0x20) || page[i] == 0x7F) {
      std::fprintf(stderr, "make_ans: %s: column %zu, row %zu holds the control byte %02X\n",
                   argv[1], i / 2 % ansi_art::kColumns + 1, i / 2 / ansi_art::kColumns + 1,
                   page[i]);
      return 1;
    }
  }
  const ansi_art::SauceInfo info{argv[3], argv[4], argv[5], argv[6]};
  const std::string ans =
      ansi_art::AnsFromPage(std::span<const std::uint8_t, ansi_art::kPageBytes>(page), info);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(ans.data(), static_cast<std::streamsize>(ans.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_ans: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
