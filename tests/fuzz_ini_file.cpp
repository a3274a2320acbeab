// Fuzzes the settings file: any content is read with every typed read, gets one write and a
// save, and afterwards every line the write does not own must be there byte for byte, every
// other value must read as before, and the written one as written.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"
#include "platform/number_format.h"

namespace {

struct Name {
  const char* section;
  const char* key;
};

// The program's own names, in the spellings the file may hold them.
constexpr Name kNames[] = {{"Main", "COM"},     {"Main", "inj_vol"}, {"Main", "speed"},
                           {"Main", "cyl"},     {"Main", "demo"},    {"main", "LITER_COST"},
                           {"Main", "tank"},    {"Total", "inj"},    {"Trip", "trip"},
                           {"Traffic", "time"}, {"Tank", "inj"},     {"TANK", "time"}};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

struct Line {
  std::string body;
  std::string eol;
  bool operator==(const Line&) const = default;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Lines end at LF, CR-LF or a lone CR; a leading UTF-8 byte-order mark is no part of them.
std::vector<Line> SplitLines(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back({std::string(text.substr(pos)), ""});
      break;
    }
    const std::size_t eolSize = text.substr(end, 2) == "\r\n" ? 2 : 1;
    lines.push_back({std::string(text.substr(pos, end - pos)), std::string(text.substr(end, eolSize))});
    pos = end + eolSize;
  }
  return lines;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_ini_file: %s\n", what);
    std::abort();
  }
}

// `before` and `after` differ only by the owned line: one line replaced, or one inserted
// (the line before it may gain the ending it lacked), or a section and its key appended.
void CheckForeignLinesKept(const std::vector<Line>& before, const std::vector<Line>& after,
                           const std::string& section, const std::string& keyLine) {
  const std::string newline = !before.empty() && !before[0].eol.empty() ? before[0].eol : "\n";
  // A last line without an ending may gain one.
  const auto sameBut = [&](std::size_t i, const Line& now) {
    return before[i] == now || (before[i].eol.empty() && i + 1 == before.size() &&
                                before[i].body == now.body && now.eol == newline);
  };
  if (after.size() == before.size()) {
    int changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i] == after[i]) continue;
      ++changed;
      Check(before[i].eol == after[i].eol, "a replaced line changed its ending");
    }
    Check(changed <= 1, "more than one line changed");
    return;
  }
  if (after.size() == before.size() + 1) {
    std::size_t at = 0;
    while (at < before.size() && before[at] == after[at]) ++at;
    // The insertion point may follow a last line that gained its ending.
    if (at < before.size() && sameBut(at, after[at]) && at + 1 == before.size()) ++at;
    // A lone CR would join a following blank LF line into one CR-LF.
    const bool joins = newline == "\r" && at < before.size() && before[at] == Line{"", "\n"};
    Check(after[at] == Line{keyLine, joins ? "\r\n" : newline},
          "the inserted line is not the written key");
    for (std::size_t i = at; i < before.size(); ++i) Check(before[i] == after[i + 1], "line lost");
    return;
  }
  Check(after.size() == before.size() + 2, "lines were lost or added");
  for (std::size_t i = 0; i < before.size(); ++i) Check(sameBut(i, after[i]), "line lost");
  Check(after[before.size()] == Line{"[" + section + "]", newline}, "appended section differs");
  Check(after[before.size() + 1] == Line{keyLine, newline}, "appended key differs");
}

struct Reads {
  std::string text[kNameCount];
  int32_t integer[kNameCount];
  bool boolean[kNameCount];
  double number[kNameCount];
};

Reads ReadAll(const platform::IniFile& file) {
  Reads r;
  for (std::size_t i = 0; i < kNameCount; ++i) {
    r.text[i] = file.ReadString(kNames[i].section, kNames[i].key, "\x01");
    r.integer[i] = file.ReadInteger(kNames[i].section, kNames[i].key, -7);
    r.boolean[i] = file.ReadBool(kNames[i].section, kNames[i].key, true);
    r.number[i] = file.ReadFloat(kNames[i].section, kNames[i].key, -7.5);
  }
  return r;
}

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// A folder for the run's file, in memory where possible (the saves flush to disk), removed
// when the fuzzer exits.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz_ini.XXXXXX"
                                                          : "/tmp/fuzz_ini.XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr, "no temporary folder");
    return pattern;
  }();
  static const bool cleanup = [] {
    return std::atexit([] {
             std::error_code ignored;
             std::filesystem::remove_all(folder, ignored);
           }) == 0;
  }();
  (void)cleanup;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  const Name& name = kNames[data[0] % kNameCount];
  double value;
  std::memcpy(&value, data + 1, sizeof value);
  const std::string content(reinterpret_cast<const char*>(data + 9), size - 9);
  const std::string path = Folder() + "/nivra.ini";
  {
    FILE* out = std::fopen(path.c_str(), "wb");
    Check(out && std::fwrite(content.data(), 1, content.size(), out) == content.size() &&
              std::fclose(out) == 0,
          "cannot write the input file");
  }

  platform::IniFile file(path);
  const Reads before = ReadAll(file);
  file.WriteFloat(name.section, name.key, value);
  file.UpdateFile();

  FILE* in = std::fopen(path.c_str(), "rb");
  Check(in != nullptr, "saved file missing");
  std::string saved;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) saved.append(buf, n);
  std::fclose(in);

  Check(std::string_view(saved).starts_with(kByteOrderMark) ==
            std::string_view(content).starts_with(kByteOrderMark),
        "the byte-order mark was not kept");
  const std::string written = platform::FloatToIniText(value);
  CheckForeignLinesKept(SplitLines(content), SplitLines(saved), name.section,
                        std::string(name.key) + "=" + written);

  const platform::IniFile reread(path);
  const Reads after = ReadAll(reread);
  for (std::size_t i = 0; i < kNameCount; ++i) {
    const bool owned = SameName(kNames[i].section, name.section) && SameName(kNames[i].key, name.key);
    if (owned) {
      Check(after.text[i] == written, "written value reads differently");
      if (std::isfinite(value)) {
        Check(platform::FloatToIniText(after.number[i]) == written, "float did not round-trip");
      }
      continue;
    }
    Check(after.text[i] == before.text[i], "another string value changed");
    Check(after.integer[i] == before.integer[i], "another integer value changed");
    Check(after.boolean[i] == before.boolean[i], "another bool value changed");
    Check(after.number[i] == before.number[i] ||
              (std::isnan(after.number[i]) && std::isnan(before.number[i])),
          "another float value changed");
  }
  return 0;
}
