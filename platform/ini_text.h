#pragma once
// The text of a profile file held in memory, line by line, in the format IniFile describes.
// No input or output: IniFile reads and writes the file around it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniText {
 public:
  IniText() = default;
  explicit IniText(std::string_view content);

  // The value of the first matching key in the first matching section, trimmed of spaces and
  // tabs; empty when either is missing. The view lives until the next Set.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;

  // Replaces, or appends, the value; see IniFile for where. The names and the value must not
  // break the line structure (IniFile checks them).
  void Set(std::string_view section, std::string_view key, std::string_view value);

  // The whole text, every line with its own line ending.
  std::string ToString() const;

  // A line that opens a section or gives a key, its names and value trimmed as Find trims them.
  struct Entry {
    bool isSection = false;
    std::string_view name;
    std::string_view value;  // of a key
  };
  // Every such line in the order of the file, repeated names included (Find sees only the
  // first of each). The views live until the next Set.
  std::vector<Entry> Entries() const;

 private:
  struct Line {
    std::string body;  // without the line ending
    std::string eol;   // "\n", "\r\n", "\r", or "" on a last line
  };

  std::size_t FindSection(std::string_view section) const;
  std::size_t FindKey(std::size_t sectionLine, std::string_view key) const;
  std::size_t SectionEnd(std::size_t sectionLine) const;
  void InsertLine(std::size_t at, std::string body);

  std::string byteOrderMark_;  // UTF-8's, when the text began with it
  std::vector<Line> lines_;
  std::string newline_ = "\n";
};

}  // namespace platform
