#include "src/SettingsCheck.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <span>

#include "platform/number_format.h"
#include "src/Data.h"

namespace {

enum class ValueKind { Text, Integer, Float };

struct KnownKey {
  const char* name;
  ValueKind kind;
  double defaultValue;  // what the load takes for text that does not parse
  // For a setting that makes no sense at 0 or below: what a value above 0 is. Else null.
  const char* meaning;
};

const Settings kDefaults;

const KnownKey kMainKeys[] = {
    {"COM", ValueKind::Text, 0, nullptr},
    {"inj_vol", ValueKind::Float, kDefaults.injectorFlow, "an injector flow"},
    {"speed", ValueKind::Integer, static_cast<double>(kDefaults.speedPulses),
     "a count of pulses per km"},
    {"cyl", ValueKind::Integer, static_cast<double>(kDefaults.cylinders),
     "a number of cylinders"},
    {"demo", ValueKind::Integer, kDefaults.demoMode ? 1.0 : 0.0, nullptr},
    {"liter_cost", ValueKind::Float, kDefaults.literCost, nullptr},
    {"tank", ValueKind::Float, kDefaults.tankVolume, "a tank volume"},
};
const KnownKey kCounterKeys[] = {
    {"inj", ValueKind::Float, 0, nullptr},
    {"trip", ValueKind::Float, 0, nullptr},
    {"time", ValueKind::Float, 0, nullptr},
};
const KnownKey kHistoryKeys[] = {{"file", ValueKind::Text, 0, nullptr}};

struct KnownSection {
  const char* name;
  std::span<const KnownKey> keys;
};

const KnownSection kSections[] = {
    {"Main", kMainKeys},        {"Total", kCounterKeys}, {"Trip", kCounterKeys},
    {"Traffic", kCounterKeys},  {"Tank", kCounterKeys},  {"History", kHistoryKeys},
};

// A section name this many edits from a known one is taken for a slip of the keyboard.
constexpr int kMostEditsOfASlip = 2;
constexpr std::size_t kMostShownBytes = 64;
constexpr std::size_t kMostLines = 20;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return Lower(x) == Lower(y); });
}

// Levenshtein distance, case ignored.
int EditDistance(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i + 1);
    for (std::size_t j = 0; j < b.size(); ++j) {
      const int above = row[j + 1];
      row[j + 1] = std::min({above + 1, row[j] + 1, diagonal + (Lower(a[i]) != Lower(b[j]))});
      diagonal = above;
    }
  }
  return row.back();
}

// The length of the character at text[at] when it is well-formed UTF-8 and no control
// character (C0, DEL, C1); else 0.
std::size_t PrintableLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  const unsigned char lead = byte(at);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead == 0xC2) {
    length = 2;
    low = 0xA0;  // C2 80..9F are the C1 controls
  } else if (lead > 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// Text of the file made safe for a terminal: every byte that is not part of a printable UTF-8
// character (controls, DEL, C1 controls, stray bytes) as \xHH. A stand-in until the program
// has one escaping for every message.
std::string Escaped(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t length = PrintableLength(text, i); length > 0) {
      shown.append(text.substr(i, length));
      i += length;
    } else {
      const auto c = static_cast<unsigned char>(text[i++]);
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xF];
    }
  }
  return shown;
}

// A name or value of the file, Escaped, cut after kMostShownBytes at a character's start and
// then marked by "...".
std::string Shown(std::string_view text) {
  if (text.size() <= kMostShownBytes) return Escaped(text);
  std::size_t end = kMostShownBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return Escaped(text.substr(0, end)) + "...";
}

const KnownSection* FindSection(std::string_view name) {
  for (const KnownSection& section : kSections) {
    if (SameName(name, section.name)) return &section;
  }
  return nullptr;
}

const KnownKey* FindKey(const KnownSection& section, std::string_view name) {
  for (const KnownKey& key : section.keys) {
    if (SameName(name, key.name)) return &key;
  }
  return nullptr;
}

// "[Main]", or "[Trip] or [Tank]" where two are as close; empty when none is close.
std::string CloseSections(std::string_view name) {
  int best = kMostEditsOfASlip + 1;
  std::string close;
  for (const KnownSection& section : kSections) {
    const std::string_view known = section.name;
    const std::size_t longer = std::max(name.size(), known.size());
    if (longer - std::min(name.size(), known.size()) > kMostEditsOfASlip) continue;
    const int edits = EditDistance(name, known);
    const std::string shown = "[" + std::string(known) + "]";
    if (edits < best) {
      best = edits;
      close = shown;
    } else if (edits == best) {
      close += " or " + shown;
    }
  }
  return close;
}

std::string KeyList(std::span<const KnownKey> keys) {
  std::string list;
  for (const KnownKey& key : keys) list += (list.empty() ? "" : ", ") + std::string(key.name);
  return list;
}

// What is wrong with the value of a known key, as its line after the section; empty if nothing.
std::string ValueProblem(const KnownKey& key, std::string_view name, std::string_view value) {
  std::optional<double> number;
  switch (key.kind) {
    case ValueKind::Text:
      return {};
    case ValueKind::Integer:
      if (const std::optional<int32_t> whole = platform::ParseInteger(value)) number = *whole;
      break;
    case ValueKind::Float:
      number = platform::ParseFloat(value);
      break;
  }
  const std::string written = Shown(name) + "=" + Shown(value);
  const std::string used = platform::FloatToIniText(key.defaultValue) + " is used";
  if (!number && value.empty()) return Shown(name) + " is empty; " + used;
  if (!number && key.kind == ValueKind::Integer) return written + " is not a whole number; " + used;
  if (!number) return written + " is not a number; " + used;
  if (key.meaning && *number <= 0) {
    return written + " is not " + key.meaning + "; it is used as written";
  }
  return {};
}

// Walks the file's lines as the load reads them, collecting what to tell (without the file's
// name in front).
class Checker {
 public:
  void Section(std::string_view name) {
    inAnySection_ = true;
    current_ = FindSection(name);
    keysRead_.clear();
    if (!current_) {
      const std::string close = CloseSections(name);
      if (!close.empty()) {
        Tell("section [" + Shown(name) + "] is not read; did you mean " + close + "?");
      }
    } else if (std::ranges::find(seen_, current_) != seen_.end()) {
      Tell("section [" + Shown(name) + "] is not read; only the first [" + current_->name +
           "] is");
      current_ = nullptr;
    } else {
      seen_.push_back(current_);
    }
  }

  void Key(std::string_view name, std::string_view value) {
    if (!inAnySection_) {
      Tell(Shown(name) + "=" + Shown(value) + " is in no section and is not read");
      return;
    }
    if (!current_) return;  // a section the program does not read
    const std::string where = "[" + std::string(current_->name) + "] ";
    const auto earlier = std::ranges::find_if(
        keysRead_, [&](const platform::IniText::Entry& e) { return SameName(e.name, name); });
    const bool repeated = earlier != keysRead_.end();
    const KnownKey* key = FindKey(*current_, name);
    if (!key) {
      if (!repeated) {
        Tell(where + Shown(name) + " is no setting of this program (" + KeyList(current_->keys) +
             ")");
      }
    } else if (repeated) {
      Tell(where + Shown(name) + "=" + Shown(value) + " is not read; " + Shown(earlier->name) +
           "=" + Shown(earlier->value) + " above it is used");
    } else if (const std::string problem = ValueProblem(*key, name, value); !problem.empty()) {
      Tell(where + problem);
    }
    if (!repeated) keysRead_.push_back({false, name, value});
  }

  const std::vector<std::string>& Told() const { return told_; }

 private:
  void Tell(std::string line) { told_.push_back(std::move(line)); }

  bool inAnySection_ = false;
  const KnownSection* current_ = nullptr;  // null: before any section, or one not read
  std::vector<const KnownSection*> seen_;
  std::vector<platform::IniText::Entry> keysRead_;  // of the current section, first of each name
  std::vector<std::string> told_;
};

}  // namespace

std::vector<std::string> CheckSettingsFile(std::string_view fileName,
                                           const platform::IniText& text) {
  Checker checker;
  for (const platform::IniText::Entry& entry : text.Entries()) {
    if (entry.isSection) {
      checker.Section(entry.name);
    } else {
      checker.Key(entry.name, entry.value);
    }
  }
  const std::string prefix = Escaped(fileName) + ": ";
  const std::vector<std::string>& told = checker.Told();
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < told.size() && i < kMostLines; ++i) {
    lines.push_back(prefix + told[i]);
  }
  if (told.size() > kMostLines) {
    lines.push_back(prefix + std::to_string(told.size() - kMostLines) +
                    " more lines like these are not shown");
  }
  return lines;
}
