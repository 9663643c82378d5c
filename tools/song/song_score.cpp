// The score of the intro's song read, checked and encoded as an HSC-Tracker module: the
// instrument records, the order list and the patterns, laid out as the player loads them.
#include "tools/song/song_score.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace song {
namespace {

// The module is three areas back to back: 128 records of 12 bytes (1536), 51 order bytes, then 11
// patterns of 64 * 9 * 2 = 1152 bytes, so patterns start at 1587 and the whole is 14259 bytes. The
// static_assert below ties this sum to the size the header promises.
constexpr int kInstrumentSlots = 128;
constexpr int kInstrumentBytes = 12;
constexpr int kOrderBytes = 51;
constexpr int kRowsPerPattern = 64;
constexpr int kCellBytes = 2;
constexpr int kPatternBytes = kRowsPerPattern * kChannels * kCellBytes;
// The intro carries exactly this song form; the embedded array has this size.
constexpr int kPatternCount = 11;
constexpr int kOrderCount = 32;
constexpr int kOrderOffset = kInstrumentSlots * kInstrumentBytes;
constexpr int kPatternOffset = kOrderOffset + kOrderBytes;
static_assert(kModuleBytes == kPatternOffset + kPatternCount * kPatternBytes);

// All eight bits set means the jump flag is set here too: a jump to order 127 would encode to this
// same byte. CheckForm keeps jump targets below 11, so the two cannot collide.
constexpr std::uint8_t kEndOfSong = 0xFF;
constexpr std::uint8_t kJumpFlag = 0x80;
// Encoded notes run from 1 to 96, which leaves 0x7F and 0x80 free as markers in the note byte.
constexpr std::uint8_t kKeyOffNote = 0x7F;
constexpr std::uint8_t kInstrumentNote = 0x80;
constexpr int kNotesPerBlock = 12;
constexpr int kBlocks = 8;
// An F-number is ten bits wide on the OPL chip, so 1023 is the largest one that fits.
constexpr int kFnumberLimit = 1024;

// The player's F-number for each table entry; entry 0 sounds a C sharp in every block.
constexpr std::array<int, kNotesPerBlock> kFnumberTable = {
    363,  // C#
    385,  // D
    408,  // D#
    432,  // E
    458,  // F
    485,  // F#
    514,  // G
    544,  // G#
    577,  // A
    611,  // A#
    647,  // B
    686,  // C (of the next octave by name)
};

// The tick rate of the PC timer the player runs on, used to report the song's length.
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;
// At about 18.2 ticks a second these bounds allow a pass of roughly 1639 to 4369 ticks.
constexpr double kShortestPass_s = 90.0;
constexpr double kLongestPass_s = 240.0;
// The speed Simulate counts with until the first Fx effect changes it.
constexpr int kDefaultTicksPerRow = 2;
// A note of an instrument that holds at its sustain level sounds until it is keyed off or
// replaced; one held longer than two bars has been left hanging past the end of its phrase.
constexpr long kLongestHeldRows = 32;

// OperatorLine fills this struct by position, so the order of the members is part of its contract:
// moving one without changing the braces there would put values in the wrong registers without a
// compile error.
struct Operator {
  int am = 0, vib = 0, eg = 0, ksr = 0, mult = 0, ksl = 0, tl = 0;
  int ar = 0, dr = 0, sl = 0, rr = 0, wave = 0;
};

// The optional operators and has_voice tell a missing line from one whose values are all 0, which
// is how a second line for the same part and an incomplete instrument are both detected.
struct Instrument {
  bool defined = false;
  int line = 0;
  std::string name;
  std::optional<Operator> carrier;
  std::optional<Operator> modulator;
  bool has_voice = false;
  int feedback = 0;
  bool additive = false;
  int finetune = 0;
};

enum class CellKind { kEmpty, kNote, kKeyOff, kInstrument };

// An instrument cell keeps number 0 until ResolveInstrumentNames fills it in, so nothing may read
// it before then. An effect of 0 means no effect.
struct Cell {
  CellKind kind = CellKind::kEmpty;
  int block = 0;        // kNote
  int table_index = 0;  // kNote
  int instrument = 0;   // kInstrument
  int effect = 0;
};

// The score line travels with the row because the form checks and the simulation run long after
// parsing and still have to name it.
struct Row {
  int line = 0;
  std::array<Cell, kChannels> cells{};
};

// A row's index in the vector is its row number, since RowLine accepts only the next number in
// sequence.
struct Pattern {
  bool defined = false;
  int line = 0;
  std::string name;
  std::vector<Row> rows;
};

// The value is a pattern number for a plain entry and a position in the order list for a jump.
struct OrderEntry {
  bool jump = false;
  int value = 0;
  int line = 0;
};

struct Score {
  std::array<Instrument, kInstrumentSlots> instruments{};
  std::array<Pattern, kPatternCount> patterns{};
  std::vector<OrderEntry> order;
};

// Reporting a fault does not stop anything; faults pile up so that one run shows as many as
// possible, and BuildSong looks at the count between its stages. The list belongs to the caller
// and has to outlive this object.
class Errors {
 public:
  explicit Errors(std::vector<Diagnostic>& list) : list_(list) {}
  void At(int line, const std::string& message) { list_.push_back({line, message}); }
  int count() const { return static_cast<int>(list_.size()); }

 private:
  std::vector<Diagnostic>& list_;
};

std::string Trim(std::string_view text) {
  // The carriage return counts as blank because BuildSong cuts lines at the newline alone, which
  // leaves one at the end of each line of a CRLF score.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Accepts digits alone, so a sign is refused and no result is negative; that is why the callers
// test only the upper bound. Four digits at most keep the value at 9999 or less, far from
// overflow. Leading zeros are fine, as in row number 07.
std::optional<int> ParseDecimal(const std::string& text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Exactly two digits, in either case: 1C gives 1 * 16 + 12 = 28.
std::optional<int> ParseHexByte(const std::string& text) {
  if (text.size() != 2) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

// Instrument names are used again inside cells, which are cut at bars and blanks, and a semicolon
// starts a comment. A name holding one of those could not be referred to, so the set of characters
// is kept narrow.
bool IsName(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A note name such as "C#4" or "A-3" becomes the player's block and table entry. The table
// starts at C sharp, so a C belongs to the block below its octave number.
std::optional<Cell> ParseNoteName(const std::string& text) {
  // Semitones above C for each letter, indexed from A, which is why the first two values are the
  // highest.
  static constexpr std::array<int, 7> kPitchOfLetter = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (text.size() != 3 || text[0] < 'A' || text[0] > 'G') return std::nullopt;
  if (text[1] != '-' && text[1] != '#') return std::nullopt;
  if (text[2] < '0' || text[2] > '9') return std::nullopt;
  const int pitch = kPitchOfLetter[text[0] - 'A'] + (text[1] == '#' ? 1 : 0);
  // The -1 moves the origin from C to C sharp, where the table starts. C-4 gives 48 + 0 - 1 = 47,
  // block 3 entry 11; A-4 gives 48 + 9 - 1 = 56, block 4 entry 8. C-0 comes out at -1 and C#8 at
  // 96, and both are refused, so C-8 at 95 is the highest note.
  const int semitones_above_c_sharp_0 = (text[2] - '0') * 12 + pitch - 1;
  if (semitones_above_c_sharp_0 < 0 || semitones_above_c_sharp_0 >= kBlocks * kNotesPerBlock)
    return std::nullopt;
  Cell cell;
  cell.kind = CellKind::kNote;
  cell.block = semitones_above_c_sharp_0 / kNotesPerBlock;
  cell.table_index = semitones_above_c_sharp_0 % kNotesPerBlock;
  return cell;
}

// Effects the player acts on; the rest are ignored by it or switch on fades and drum modes
// that would upset the song.
bool IsUsableEffect(int effect, std::string& why) {
  const int code = effect >> 4;
  const int operand = effect & 0x0F;
  switch (code) {
    // An explicit 00 is let through because it is the same byte as no effect at all.
    case 0x0:
      if (operand == 0 || operand == 1) return true;
      why = "global effect 0" + std::to_string(operand) +
            " is a fade, drum mode or ignored; only 01 (pattern break) is allowed";
      return false;
    case 0x1:
    case 0x2:
      if (operand != 0) return true;
      why = "a slide by 0 does nothing";
      return false;
    // A zero operand is meaningful for these, unlike for a slide: F0 is one tick a row and D0 goes
    // to order 1.
    case 0x6:
    case 0xA:
    case 0xB:
    case 0xC:
    case 0xD:
    case 0xF:
      return true;
    default:
      why = "the player ignores effects 3x, 4x, 5x, 7x, 8x, 9x and Ex";
      return false;
  }
}

// Turns lines into the Score, fed in order through Line. An instrument or pattern statement opens
// a context that the lines below it fill. After the last line ResolveInstrumentNames must run,
// since cells hold no instrument numbers until then. A refused heading leaves no context open, so
// the lines under it are reported as well instead of landing in the previous instrument or
// pattern.
class Parser {
 public:
  Parser(Score& score, Errors& errors) : score_(score), errors_(errors) {}

  void Line(int line_number, const std::string& raw) {
    line_ = line_number;
    std::string text = raw;
    if (const auto cut = text.find(';'); cut != std::string::npos) text.resize(cut);
    text = Trim(text);
    if (text.empty()) return;
    // Rows are told apart by their leading digit before any splitting into words, because their
    // cells are separated by bars and an empty cell would vanish in a split at blanks.
    if (text[0] >= '0' && text[0] <= '9') return RowLine(text);
    const auto words = SplitWords(text);
    const std::string& keyword = words[0];
    if (keyword == "instrument") return InstrumentLine(words);
    if (keyword == "carrier" || keyword == "modulator") return OperatorLine(words);
    if (keyword == "voice") return VoiceLine(words);
    if (keyword == "pattern") return PatternLine(words);
    if (keyword == "order") return OrderLine(words);
    errors_.At(line_, "unknown statement '" + keyword + "'");
  }

  // Instrument names are resolved once the whole score is read, so that a pattern may use an
  // instrument defined further down.
  void ResolveInstrumentNames() {
    // One name leads to one number here because InstrumentLine refuses a name that is already
    // taken.
    std::map<std::string, int> number_of;
    for (int i = 0; i < kInstrumentSlots; ++i)
      if (score_.instruments[i].defined) number_of[score_.instruments[i].name] = i;
    for (const auto& use : instrument_uses_) {
      const auto found = number_of.find(use.name);
      if (found == number_of.end()) {
        errors_.At(use.line, "instrument '" + use.name + "' is not defined");
        continue;
      }
      score_.patterns[use.pattern].rows[use.row].cells[use.channel].instrument = found->second;
    }
  }

  // Runs after the last line, as the parts of an instrument may come in any order. An operator or
  // voice line with a faulty field stores nothing, so its instrument is reported here again as
  // lacking that line.
  void CheckInstrumentsComplete() {
    for (const auto& instrument : score_.instruments) {
      if (!instrument.defined) continue;
      if (!instrument.carrier) errors_.At(instrument.line, "instrument has no carrier line");
      if (!instrument.modulator) errors_.At(instrument.line, "instrument has no modulator line");
      if (!instrument.has_voice) errors_.At(instrument.line, "instrument has no voice line");
    }
  }

 private:
  // A use is remembered by its indices and not by a pointer to the cell: the row is not yet in its
  // pattern when the cell is parsed, and the vector of rows moves its elements as it grows.
  struct InstrumentUse {
    std::string name;
    int pattern = 0, row = 0, channel = 0, line = 0;
  };

  // There is no minimum because ParseDecimal cannot return a negative number.
  struct FieldSpec {
    const char* key;
    int maximum;
    bool required;
  };

  // Reads key=value words into fields; returns false after reporting a fault.
  bool ReadFields(const std::vector<std::string>& words, const std::vector<FieldSpec>& specs,
                  std::map<std::string, int>& values) {
    // A fault marks the line as bad but the loop goes on, so that every faulty field of a line is
    // reported in one run.
    bool ok = true;
    std::map<std::string, bool> seen;
    for (std::size_t i = 1; i < words.size(); ++i) {
      const auto eq = words[i].find('=');
      if (eq == std::string::npos) {
        errors_.At(line_, "expected field=value, found '" + words[i] + "'");
        ok = false;
        continue;
      }
      const std::string key = words[i].substr(0, eq);
      const std::string value_text = words[i].substr(eq + 1);
      const FieldSpec* spec = nullptr;
      for (const auto& candidate : specs)
        if (key == candidate.key) spec = &candidate;
      if (spec == nullptr) {
        errors_.At(line_, "unknown field '" + key + "'");
        ok = false;
        continue;
      }
      if (seen[key]) {
        errors_.At(line_, "field '" + key + "' given twice");
        ok = false;
        continue;
      }
      // Set before the value is checked, so a field with a bad value is not reported a second time
      // as missing.
      seen[key] = true;
      std::optional<int> value;
      // The one field written as a word; it is turned into the register bit here, and any other
      // word leaves value empty and falls into the range error below.
      if (key == "connection") {
        if (value_text == "fm") value = 0;
        if (value_text == "add") value = 1;
      } else {
        value = ParseDecimal(value_text);
      }
      if (!value || *value > spec->maximum) {
        errors_.At(line_, "field '" + key + "' must be " +
                              (key == "connection" ? std::string("fm or add")
                                                   : "0.." + std::to_string(spec->maximum)) +
                              ", found '" + value_text + "'");
        ok = false;
        continue;
      }
      // Optional fields that were left out get no entry; the callers read them with operator[],
      // which creates them as 0, the documented default.
      values[key] = *value;
    }
    for (const auto& spec : specs) {
      if (spec.required && !seen[spec.key]) {
        errors_.At(line_, std::string("field '") + spec.key + "' is missing");
        ok = false;
      }
    }
    return ok;
  }

  // Both contexts are closed before the first check, so a faulty heading cannot let its lines
  // overwrite the instrument before it.
  void InstrumentLine(const std::vector<std::string>& words) {
    current_instrument_ = -1;
    current_pattern_ = -1;
    if (words.size() != 3) return errors_.At(line_, "expected: instrument <number> <name>");
    const auto number = ParseDecimal(words[1]);
    if (!number || *number >= kInstrumentSlots)
      return errors_.At(line_, "instrument number must be 0..127");
    if (!IsName(words[2])) return errors_.At(line_, "instrument name: letters, digits, - and _");
    Instrument& instrument = score_.instruments[*number];
    if (instrument.defined)
      return errors_.At(line_, "instrument " + words[1] + " already defined at line " +
                                   std::to_string(instrument.line));
    // Cells refer to instruments by name, so two numbers under one name would make a change
    // ambiguous.
    for (const auto& other : score_.instruments) {
      if (other.defined && other.name == words[2])
        return errors_.At(line_, "instrument name '" + words[2] + "' already used at line " +
                                     std::to_string(other.line));
    }
    instrument.defined = true;
    instrument.line = line_;
    instrument.name = words[2];
    current_instrument_ = *number;
  }

  // Serves both operators; the keyword decides which slot is filled. The slot is written only when
  // the whole line was read without a fault, so a stored operator has all its required fields
  // within range.
  void OperatorLine(const std::vector<std::string>& words) {
    if (current_instrument_ < 0) return errors_.At(line_, words[0] + " outside an instrument");
    static const std::vector<FieldSpec> kSpecs = {
        {"am", 1, false},   {"vib", 1, false}, {"eg", 1, false}, {"ksr", 1, false},
        {"mult", 15, true}, {"ksl", 3, false}, {"tl", 63, true}, {"ar", 15, true},
        {"dr", 15, true},   {"sl", 15, true},  {"rr", 15, true}, {"wave", 3, true},
    };
    std::map<std::string, int> v;
    if (!ReadFields(words, kSpecs, v)) return;
    Instrument& instrument = score_.instruments[current_instrument_];
    auto& slot = words[0] == "carrier" ? instrument.carrier : instrument.modulator;
    if (slot) return errors_.At(line_, words[0] + " given twice");
    slot = Operator{v["am"], v["vib"], v["eg"], v["ksr"], v["mult"], v["ksl"],
                    v["tl"], v["ar"],  v["dr"], v["sl"],  v["rr"],   v["wave"]};
  }

  void VoiceLine(const std::vector<std::string>& words) {
    if (current_instrument_ < 0) return errors_.At(line_, "voice outside an instrument");
    static const std::vector<FieldSpec> kSpecs = {
        {"feedback", 7, true},
        {"connection", 1, true},
        {"finetune", 15, false},
    };
    std::map<std::string, int> v;
    if (!ReadFields(words, kSpecs, v)) return;
    Instrument& instrument = score_.instruments[current_instrument_];
    if (instrument.has_voice) return errors_.At(line_, "voice given twice");
    instrument.has_voice = true;
    instrument.feedback = v["feedback"];
    instrument.additive = v["connection"] == 1;
    instrument.finetune = v["finetune"];
  }

  // Opens a pattern for the rows that follow. Its name is not held to the rules for instrument
  // names, since patterns are referred to by number.
  void PatternLine(const std::vector<std::string>& words) {
    current_instrument_ = -1;
    current_pattern_ = -1;
    if (words.size() != 3) return errors_.At(line_, "expected: pattern <number> <name>");
    const auto number = ParseDecimal(words[1]);
    if (!number || *number >= kPatternCount)
      return errors_.At(line_, "pattern number must be 0.." + std::to_string(kPatternCount - 1));
    Pattern& pattern = score_.patterns[*number];
    if (pattern.defined)
      return errors_.At(line_, "pattern " + words[1] + " already defined at line " +
                                   std::to_string(pattern.line));
    pattern.defined = true;
    pattern.line = line_;
    pattern.name = words[2];
    current_pattern_ = *number;
  }

  // Several order lines join into one list, and each closes the open instrument or pattern. Only
  // the form of an entry is checked here; whether its target exists can be judged only once the
  // list is complete, in CheckForm.
  void OrderLine(const std::vector<std::string>& words) {
    current_instrument_ = -1;
    current_pattern_ = -1;
    for (std::size_t i = 1; i < words.size(); ++i) {
      OrderEntry entry;
      entry.line = line_;
      std::string text = words[i];
      // Searching backwards from position 0 can match only at the start, so this is a test for the
      // prefix, whose five characters are then cut off.
      if (text.rfind("jump:", 0) == 0) {
        entry.jump = true;
        text = text.substr(5);
      }
      const auto value = ParseDecimal(text);
      if (!value) {
        errors_.At(line_, "order entry '" + words[i] + "' is not a number or jump:<n>");
        continue;
      }
      entry.value = *value;
      score_.order.push_back(entry);
    }
  }

  // Cuts a row at its bars, checks its number and parses its nine cells. Faults inside a cell do
  // not drop the row, so the numbering stays in step; a wrong cell count or row number does drop
  // it, and the rows after it are then reported as out of sequence too.
  void RowLine(const std::string& text) {
    if (current_pattern_ < 0) return errors_.At(line_, "row outside a pattern");
    Pattern& pattern = score_.patterns[current_pattern_];
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
      const auto bar = text.find('|', start);
      fields.push_back(Trim(std::string_view(text).substr(start, bar - start)));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    // A closing bar at the end of the line yields one empty field too many, eleven instead of ten,
    // and is forgiven.
    if (fields.size() == kChannels + 2 && fields.back().empty()) fields.pop_back();
    if (fields.size() != kChannels + 1)
      return errors_.At(line_, "a row needs its number and " + std::to_string(kChannels) +
                                   " cells separated by '|', found " +
                                   std::to_string(fields.size() - 1) + " cells");
    const auto number = ParseDecimal(fields[0]);
    const int expected = static_cast<int>(pattern.rows.size());
    if (!number || *number != expected)
      return errors_.At(line_,
                        "expected row " + std::to_string(expected) + ", found '" + fields[0] + "'");
    if (expected >= kRowsPerPattern)
      return errors_.At(line_, "pattern longer than " + std::to_string(kRowsPerPattern) + " rows");
    Row row;
    row.line = line_;
    for (int channel = 0; channel < kChannels; ++channel) {
      row.cells[channel] = ParseCell(fields[channel + 1], channel, expected);
    }
    pattern.rows.push_back(row);
  }

  // Returns a cell even after a fault, as the row needs all nine; the recorded error keeps the
  // module from being built. The row index is passed in because the row joins its pattern only
  // after its cells are parsed.
  Cell ParseCell(const std::string& text, int channel, int row_index) {
    const std::string where = "channel " + std::to_string(channel) + ": ";
    const auto words = SplitWords(text);
    Cell cell;
    if (words.empty()) return cell;
    if (words.size() > 2) {
      errors_.At(line_, where + "a cell holds a note and at most one effect");
      return cell;
    }
    const std::string& note = words[0];
    // In the module an instrument change stores the instrument number in the cell's effect byte
    // (see Encode), so there is no room for an effect beside it.
    if (note[0] == '@') {
      if (words.size() == 2) {
        errors_.At(line_, where + "an instrument change takes the whole cell, no effect");
        return cell;
      }
      cell.kind = CellKind::kInstrument;
      instrument_uses_.push_back({note.substr(1), current_pattern_, row_index, channel, line_});
      return cell;
    }
    if (note == "...") {
      cell.kind = CellKind::kEmpty;
    } else if (note == "off") {
      cell.kind = CellKind::kKeyOff;
    } else if (const auto parsed = ParseNoteName(note)) {
      cell = *parsed;
    } else {
      errors_.At(line_, where + "'" + note +
                            "' is not a note (C-4, C#4 from C#0 to C-8), off, "
                            "... or @instrument");
      return Cell{};
    }
    // Read after the note, because the note branch replaces the whole cell and would wipe an
    // effect set earlier.
    if (words.size() == 2) {
      const auto effect = ParseHexByte(words[1]);
      std::string why;
      if (!effect) {
        errors_.At(line_, where + "effect '" + words[1] + "' is not two hex digits");
      } else if (!IsUsableEffect(*effect, why)) {
        errors_.At(line_, where + "effect " + words[1] + ": " + why);
      } else {
        cell.effect = *effect;
      }
    }
    return cell;
  }

  Score& score_;
  Errors& errors_;
  int line_ = 0;
  // At most one of these two is 0 or above at any time; -1 means no such context is open.
  int current_instrument_ = -1;
  int current_pattern_ = -1;
  std::vector<InstrumentUse> instrument_uses_;
};

// Checks what can be seen only with the whole score at hand: the patterns, the order list and the
// places jumps lead to. Simulate relies on these rules to walk the list without landing on a jump
// from a jump. Faults of something absent have no line of their own and are placed at last_line.
void CheckForm(const Score& score, Errors& errors, int last_line) {
  for (int p = 0; p < kPatternCount; ++p) {
    const Pattern& pattern = score.patterns[p];
    if (!pattern.defined) {
      errors.At(last_line, "pattern " + std::to_string(p) + " is missing (the song has " +
                               std::to_string(kPatternCount) + ")");
      continue;
    }
    if (pattern.rows.empty()) {
      errors.At(pattern.line, "pattern has no rows");
      continue;
    }
    // A break or jump ends the pattern there, so it has to be on the last written row, and a
    // short pattern needs one or the player would run on through empty rows.
    for (std::size_t r = 0; r < pattern.rows.size(); ++r) {
      bool leaves = false;
      for (const Cell& cell : pattern.rows[r].cells) {
        const int code = cell.effect >> 4;
        if (cell.kind != CellKind::kInstrument && (cell.effect == 0x01 || code == 0xD))
          leaves = true;
      }
      const bool last = r + 1 == pattern.rows.size();
      if (leaves && !last)
        errors.At(pattern.rows[r].line, "the pattern ends on this row, but more rows follow");
      if (!leaves && last && pattern.rows.size() < kRowsPerPattern)
        errors.At(pattern.rows[r].line,
                  "a pattern of " + std::to_string(pattern.rows.size()) +
                      " rows must end with a pattern break (01) on its last row");
    }
  }

  const int entries = static_cast<int>(score.order.size());
  if (entries != kOrderCount)
    errors.At(score.order.empty() ? last_line : score.order.back().line,
              "the order list has " + std::to_string(entries) + " entries, the song needs " +
                  std::to_string(kOrderCount));
  // One byte of the 51 has to remain for the end marker, which makes 50 the most the area could
  // carry.
  if (entries >= kOrderBytes)
    errors.At(score.order.back().line,
              "the order list holds at most " + std::to_string(kOrderBytes - 1) + " entries");
  // Marks patterns named by plain entries; a jump does not count, as the entry it lands on is
  // marked by itself.
  std::array<bool, kPatternCount> used{};
  for (int i = 0; i < entries; ++i) {
    const OrderEntry& entry = score.order[i];
    if (!entry.jump) {
      if (entry.value >= kPatternCount)
        errors.At(entry.line, "order " + std::to_string(i) + " names pattern " +
                                  std::to_string(entry.value) + ", which does not exist");
      else
        used[entry.value] = true;
      continue;
    }
    // The player reads outside its arrays when a jump lands on another jump or on the end.
    if (i == 0) errors.At(entry.line, "the order list must start with a pattern");
    // The bound is tested first, so the list is not indexed with a target past its end.
    if (entry.value >= entries || score.order[entry.value].jump)
      errors.At(entry.line, "jump at order " + std::to_string(i) + " must land on a pattern");
    // The loader keeps only the low 7 bits when it looks for the pattern an entry names, so
    // it turns a jump past the last pattern number into the end of the song.
    if (entry.value >= kPatternCount)
      errors.At(entry.line, "jump at order " + std::to_string(i) + " must go to an order below " +
                                std::to_string(kPatternCount) + ", or the player ends there");
  }
  for (int p = 0; p < kPatternCount; ++p) {
    if (score.patterns[p].defined && !used[p])
      errors.At(score.patterns[p].line, "pattern is never played by the order list");
  }
  for (int p = 0; p < kPatternCount; ++p) {
    for (const Row& row : score.patterns[p].rows) {
      for (const Cell& cell : row.cells) {
        if (cell.kind == CellKind::kInstrument || (cell.effect >> 4) != 0xD) continue;
        // Dx names the order before its target: D3 goes on at order 4, and order 0 is out of
        // reach. This must agree with the position Simulate computes.
        const int target = (cell.effect & 0x0F) + 1;
        if (target >= entries || score.order[target].jump)
          errors.At(row.line, "jump effect must land on a pattern entry of the order list");
      }
    }
  }
}

// Covers the first pass alone; the second serves to find faults.
struct PassReport {
  long rows = 0;
  long ticks = 0;
  std::array<long, kChannels> notes{};
};

// Plays the order list the way the player does, twice (the song loops without a reset), to
// find slides that leave the F-number range, notes played with an empty instrument, held notes
// left hanging for more than two bars, and channels whose instrument on the repeat differs
// from the first pass.
PassReport Simulate(const Score& score, Errors& errors) {
  // What a channel carries from row to row, across patterns and into the second pass. An empty
  // fnumber means there is no known frequency for a slide to act on.
  struct Channel {
    int instrument = 0;
    std::optional<int> fnumber;
    bool holding = false;  // a note of a sustaining instrument is keyed on
    long held_rows = 0;
    int held_line = 0;
    int held_order = 0;
  };
  // A hanging note stays over the limit row after row, and its pattern may be played several
  // times; keeping the score lines already reported gives one error for each.
  std::set<int> hanging_lines;
  std::array<Channel, kChannels> channels{};
  // Matches the player's start, which loads instrument n into channel n.
  for (int c = 0; c < kChannels; ++c) channels[c].instrument = c;
  // The key packs the three numbers into one: rows stay below 64 and channels below 16, so no two
  // notes share a key. Order 2, row 5, channel 3 gives (2 * 64 + 5) * 16 + 3 = 2131.
  std::map<long, int> first_pass_instrument;  // (order, row, channel) -> instrument
  PassReport report;
  // Declared outside the passes because a speed stays in force across patterns and into the repeat
  // until another Fx.
  int ticks_per_row = kDefaultTicksPerRow;
  const int entries = static_cast<int>(score.order.size());
  if (entries == 0) return report;

  for (int pass = 0; pass < 2; ++pass) {
    int position = 0;
    long guard = 0;
    while (position < entries && position < kOrderBytes - 1) {
      const OrderEntry& entry = score.order[position];
      if (entry.jump) {
        position = entry.value;
        continue;
      }
      // A list that jumps back never runs off its end, so the walk gives up after 51 * 4 = 204
      // patterns in a pass and returns what it has counted. Jumps themselves do not count towards
      // the guard; they cannot chain, since CheckForm makes each land on a pattern.
      if (entry.value >= kPatternCount || ++guard > kOrderBytes * 4) return report;
      const Pattern& pattern = score.patterns[entry.value];
      // The next entry unless a Dx effect on a row overrides it.
      int next_position = position + 1;
      for (std::size_t r = 0; r < pattern.rows.size(); ++r) {
        const Row& row = pattern.rows[r];
        bool leave = false;
        for (int c = 0; c < kChannels; ++c) {
          const Cell& cell = row.cells[c];
          Channel& channel = channels[c];
          const std::string where =
              "channel " + std::to_string(c) + ", order " + std::to_string(position) + ": ";
          // The change keys the channel off and uses up the cell, so the rest of the loop body is
          // skipped for it.
          if (cell.kind == CellKind::kInstrument) {
            channel.instrument = cell.instrument;
            channel.holding = false;
            continue;
          }
          if (cell.kind == CellKind::kKeyOff) channel.holding = false;
          const int code = cell.effect >> 4;
          const int operand = cell.effect & 0x0F;
          // Leaving is only noted here: the remaining channels of the row still play, and the row
          // still counts its ticks before the pattern is left. With two Dx effects on one row, the
          // higher channel decides.
          if (cell.effect == 0x01) leave = true;
          if (code == 0xD) {
            leave = true;
            next_position = operand + 1;
          }
          // Takes effect on this very row, because ticks are added after all its cells. F5 means 6
          // ticks a row, so 64 rows take 384 ticks, about 21 s.
          if (code == 0xF) ticks_per_row = operand + 1;
          const int slide = code == 0x1 ? operand : code == 0x2 ? -operand : 0;
          const Instrument& instrument = score.instruments[channel.instrument];
          if (cell.kind == CellKind::kNote) {
            if (!instrument.defined)
              errors.At(row.line, where + "note played with instrument " +
                                      std::to_string(channel.instrument) + ", which is empty");
            // A new note starts again from the table, dropping earlier slides, while a slide in
            // its own cell counts at once: C-4 with finetune 2 and effect 12 gives 686 + 2 + 2 =
            // 690.
            channel.fnumber = kFnumberTable[cell.table_index] + instrument.finetune + slide;
            // With eg at 0 the carrier fades by its release rate even while keyed on, so such a
            // note cannot hang and is not tracked.
            channel.holding = instrument.carrier && instrument.carrier->eg == 1;
            channel.held_rows = 0;
            channel.held_line = row.line;
            channel.held_order = position;
            if (pass == 0) {
              ++report.notes[c];
              first_pass_instrument[(position * 64L + static_cast<long>(r)) * 16 + c] =
                  channel.instrument;
            } else {
              // The second pass starts with whatever instruments the first left behind, so the
              // same note at the same place can sound different; this comparison is the reason for
              // simulating twice.
              const auto first =
                  first_pass_instrument.find((position * 64L + static_cast<long>(r)) * 16 + c);
              if (first != first_pass_instrument.end() && first->second != channel.instrument)
                errors.At(row.line,
                          where + "plays instrument " + std::to_string(channel.instrument) +
                              " when the song repeats but " + std::to_string(first->second) +
                              " the first time; set it again at the start");
            }
          } else if (slide != 0) {
            if (!channel.fnumber) {
              if (pass == 0)
                errors.At(row.line, where + "slide before the channel has played a note");
            } else {
              *channel.fnumber += slide;
            }
          }
          // A fresh note cannot leave the range, as the table plus finetune and slide stays within
          // 348 to 716; it takes slides on many rows. The value is then forgotten, so that one
          // runaway slide is not reported again on each row that follows.
          if (channel.fnumber && (*channel.fnumber < 0 || *channel.fnumber >= kFnumberLimit)) {
            if (pass == 0)
              errors.At(row.line, where + "the slide takes the F-number to " +
                                      std::to_string(*channel.fnumber) + ", outside 0..1023");
            channel.fnumber.reset();
          }
        }
        // Runs after all cells of the row, so a note keyed off or replaced on this row is not
        // counted for it. The row a note starts on is its first, so the fault appears on the 33rd.
        // The count is raised inside the condition, and only for channels that hold a note.
        for (int c = 0; c < kChannels; ++c) {
          Channel& channel = channels[c];
          if (!channel.holding || ++channel.held_rows <= kLongestHeldRows) continue;
          if (hanging_lines.insert(channel.held_line).second)
            errors.At(channel.held_line, "channel " + std::to_string(c) + ", order " +
                                             std::to_string(channel.held_order) +
                                             ": the note is held for more " + "than " +
                                             std::to_string(kLongestHeldRows) +
                                             " rows; key it off where its phrase ends");
        }
        if (pass == 0) {
          ++report.rows;
          report.ticks += ticks_per_row;
        }
        if (leave) break;
      }
      position = next_position;
    }
  }
  return report;
}

// Lays out a score that has passed all checks; BuildSong calls it last. The buffer starts as
// zeros, so undefined instruments, empty cells and the rows after a short pattern's end need no
// writing.
std::vector<std::uint8_t> Encode(const Score& score) {
  std::vector<std::uint8_t> module(kModuleBytes, 0);
  // The player flips bit 7 of a level byte whose bit 6 is set when it loads the module, so
  // the byte is stored pre-flipped to reach the chip as written.
  const auto level = [](const Operator& op) {
    // For ksl=1 tl=10 the value is 0x4A and is stored as 0xCA; the player's flip turns it back
    // into 0x4A. With ksl=2 bit 6 is clear and the byte is stored unchanged.
    const int value = op.ksl << 6 | op.tl;
    return static_cast<std::uint8_t>(value ^ ((value & 0x40) << 1));
  };
  const auto character = [](const Operator& op) {
    return static_cast<std::uint8_t>(op.am << 7 | op.vib << 6 | op.eg << 5 | op.ksr << 4 | op.mult);
  };
  for (int i = 0; i < kInstrumentSlots; ++i) {
    const Instrument& instrument = score.instruments[i];
    if (!instrument.defined || !instrument.carrier || !instrument.modulator) continue;
    const Operator& car = *instrument.carrier;
    const Operator& mod = *instrument.modulator;
    std::uint8_t* record = &module[i * kInstrumentBytes];
    // In the first eight bytes each pair holds the carrier first and the modulator second. Rates
    // and levels share a byte with the first in the high half: ar=15 dr=4 is 0xF4.
    record[0] = character(car);
    record[1] = character(mod);
    record[2] = level(car);
    record[3] = level(mod);
    record[4] = static_cast<std::uint8_t>(car.ar << 4 | car.dr);
    record[5] = static_cast<std::uint8_t>(mod.ar << 4 | mod.dr);
    record[6] = static_cast<std::uint8_t>(car.sl << 4 | car.rr);
    record[7] = static_cast<std::uint8_t>(mod.sl << 4 | mod.rr);
    // The connection is bit 0 and feedback sits above it: feedback=5 with connection=add gives 5 *
    // 2 + 1 = 11.
    record[8] = static_cast<std::uint8_t>(instrument.feedback << 1 | (instrument.additive ? 1 : 0));
    record[9] = static_cast<std::uint8_t>(car.wave);
    record[10] = static_cast<std::uint8_t>(mod.wave);
    // The finetune is kept in the high half of the byte, so 3 is stored as 0x30.
    record[11] = static_cast<std::uint8_t>(instrument.finetune << 4);
  }
  // The whole area is filled first, so the byte after the last entry ends the song however long
  // the list is.
  for (int i = 0; i < kOrderBytes; ++i) module[kOrderOffset + i] = kEndOfSong;
  for (std::size_t i = 0; i < score.order.size() && i < kOrderBytes - 1; ++i) {
    const OrderEntry& entry = score.order[i];
    // A jump to order 3 becomes 0x83.
    module[kOrderOffset + i] =
        static_cast<std::uint8_t>(entry.jump ? (kJumpFlag | entry.value) : entry.value);
  }
  for (int p = 0; p < kPatternCount; ++p) {
    const Pattern& pattern = score.patterns[p];
    for (std::size_t r = 0; r < pattern.rows.size(); ++r) {
      for (int c = 0; c < kChannels; ++c) {
        const Cell& cell = pattern.rows[r].cells[c];
        std::uint8_t note = 0;
        std::uint8_t effect = static_cast<std::uint8_t>(cell.effect);
        switch (cell.kind) {
          case CellKind::kEmpty:
            break;
          case CellKind::kNote:
            // Byte 0 means nothing new, hence the 1 added: C-4, block 3 entry 11, is 1 + 36 + 11 =
            // 48, and the highest note, C-8, is 96.
            note = static_cast<std::uint8_t>(1 + cell.block * kNotesPerBlock + cell.table_index);
            break;
          case CellKind::kKeyOff:
            note = kKeyOffNote;
            break;
          case CellKind::kInstrument:
            note = kInstrumentNote;
            effect = static_cast<std::uint8_t>(cell.instrument);
            break;
        }
        // Patterns lie row by row with the nine channels side by side: pattern 1, row 2, channel 3
        // is at 1587 + 1152 + 36 + 6 = 2781.
        const std::size_t at =
            kPatternOffset + p * kPatternBytes + r * kChannels * kCellBytes + c * kCellBytes;
        module[at] = note;
        module[at + 1] = effect;
      }
    }
  }
  return module;
}

}  // namespace

// Parses, checks the form, simulates and encodes, in that order, as each stage relies on the one
// before. After an error the module stays empty, and callers have to look at errors first; the
// pass figures may already be filled in when only the simulation or the length check failed.
SongBuild BuildSong(std::string_view text) {
  SongBuild build;
  Score score;
  Errors errors(build.errors);
  Parser parser(score, errors);
  int line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    const auto line = text.substr(start, end == std::string_view::npos ? end : end - start);
    parser.Line(++line_number, std::string(line));
    // The last line may lack its newline; it has been parsed by now, so the loop can end.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  parser.ResolveInstrumentNames();
  parser.CheckInstrumentsComplete();
  CheckForm(score, errors, line_number);
  // Stops here because the simulation would only repeat faults of a broken score or follow jumps
  // that lead nowhere.
  if (errors.count() > 0) return build;

  const PassReport pass = Simulate(score, errors);
  build.pass_rows = pass.rows;
  build.pass_ticks = pass.ticks;
  build.pass_s = static_cast<double>(pass.ticks) / kTicksPerSecond;
  build.notes_per_channel = pass.notes;
  if (build.pass_s < kShortestPass_s || build.pass_s > kLongestPass_s)
    errors.At(line_number, "one pass lasts " + std::to_string(build.pass_s) +
                               " s, the intro needs " +
                               std::to_string(static_cast<int>(kShortestPass_s)) + ".." +
                               std::to_string(static_cast<int>(kLongestPass_s)) + " s");
  if (errors.count() > 0) return build;
  build.module = Encode(score);
  return build;
}

}  // namespace song
