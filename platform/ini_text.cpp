/*
 * Splits a text into lines, each stored with its own ending, and answers lookups by parsing the
 * stored bodies again on each call. Find and Set first look for the section header, then for the
 * key below it. Set rewrites one body or adds lines through InsertLine, so other bodies come back
 * from ToString unchanged, comments and blank lines included.
 */
#include "platform/ini_text.h"

#include <algorithm>

namespace platform {
namespace {

constexpr std::string_view kBlank = " \t\r";
constexpr std::size_t kNone = std::string_view::npos;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view TrimLeft(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kBlank);
  return first == kNone ? std::string_view() : s.substr(first);
}

std::string_view TrimRight(std::string_view s) {
  const std::size_t last = s.find_last_not_of(kBlank);
  return last == kNone ? std::string_view() : s.substr(0, last + 1);
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

// Folds ASCII letters only; other bytes, such as those of UTF-8 letters, must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  // The sizes must agree first, since std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

enum class Kind { Other, Section, Key };

struct ParsedLine {
  Kind kind = Kind::Other;
  std::string_view name;   // section or key, trimmed
  std::string_view value;  // of a key, trimmed
  std::size_t nameEnd = 0;  // offset just past the key's name in the body
};

// The views in the result point into `body`. For "  Name = a b " the name is "Name", the value "a
// b" and nameEnd 6. A ';' starts a comment only as the first non-blank character; later in the
// line it belongs to the name or value.
ParsedLine Parse(std::string_view body) {
  ParsedLine line;
  const std::size_t first = body.find_first_not_of(kBlank);
  if (first == kNone || body[first] == ';') return line;
  if (body[first] == '[') {
    const std::size_t close = body.find(']', first + 1);
    line.kind = Kind::Section;
    // Without a ']' the name runs to the end of the line, so "[abc" and "[abc]" both give "abc".
    // Text after the ']' is ignored.
    line.name = Trim(body.substr(first + 1, close == kNone ? kNone : close - first - 1));
    return line;
  }
  const std::size_t equals = body.find('=', first);
  if (equals == kNone) return line;
  line.name = TrimRight(body.substr(first, equals - first));
  // A line such as "=x" has no name and stays Other: kept in the text, but not found as a key.
  if (line.name.empty()) return line;
  line.kind = Kind::Key;
  line.value = Trim(body.substr(equals + 1));
  line.nameEnd = first + line.name.size();
  return line;
}

bool IsBlank(std::string_view body) { return body.find_first_not_of(kBlank) == kNone; }

}  // namespace

IniText::IniText(std::string_view content) {
  if (content.starts_with(kByteOrderMark)) {
    byteOrderMark_ = kByteOrderMark;
    // Left in place, the mark would stand before a '[' on the first line and hide that section.
    content.remove_prefix(kByteOrderMark.size());
  }
  std::size_t pos = 0;
  while (pos < content.size()) {
    const std::size_t end = content.find_first_of("\r\n", pos);
    if (end == kNone) {
      lines_.push_back({std::string(content.substr(pos)), ""});
      break;
    }
    // substr stops at the end of the text, so a CR as the very last character counts as a lone CR.
    const bool crlf = content.substr(end, 2) == "\r\n";
    const std::size_t eolSize = crlf ? 2 : 1;
    lines_.push_back({std::string(content.substr(pos, end - pos)),
                      std::string(content.substr(end, eolSize))});
    pos = end + eolSize;
  }
  // Added lines follow the first line's ending; a text without one keeps the default.
  if (!lines_.empty() && !lines_.front().eol.empty()) newline_ = lines_.front().eol;
}

std::size_t IniText::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const ParsedLine line = Parse(lines_[i].body);
    if (line.kind == Kind::Section && SameName(line.name, section)) return i;
  }
  return kNone;
}

std::size_t IniText::FindKey(std::size_t sectionLine, std::string_view key) const {
  for (std::size_t i = sectionLine + 1; i < lines_.size(); ++i) {
    const ParsedLine line = Parse(lines_[i].body);
    // The search ends at the next header, so keys under a later section of the same name are not
    // seen.
    if (line.kind == Kind::Section) break;
    if (line.kind == Kind::Key && SameName(line.name, key)) return i;
  }
  return kNone;
}

std::size_t IniText::SectionEnd(std::size_t sectionLine) const {
  std::size_t i = sectionLine + 1;
  while (i < lines_.size() && Parse(lines_[i].body).kind != Kind::Section) ++i;
  return i;
}

std::optional<std::string_view> IniText::Find(std::string_view section,
                                              std::string_view key) const {
  const std::size_t s = FindSection(section);
  if (s == kNone) return std::nullopt;
  const std::size_t k = FindKey(s, key);
  if (k == kNone) return std::nullopt;
  return Parse(lines_[k].body).value;
}

void IniText::InsertLine(std::size_t at, std::string body) {
  // Only a last line can lack its ending; it gets one before anything follows it.
  if (at > 0 && lines_[at - 1].eol.empty()) lines_[at - 1].eol = newline_;
  // A lone CR before a blank LF line would read back as one CR-LF.
  const bool joinsNext = newline_ == "\r" && at < lines_.size() && lines_[at].body.empty() &&
                         lines_[at].eol == "\n";
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                {std::move(body), joinsNext ? "\r\n" : newline_});
}

void IniText::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::size_t s = FindSection(section);
  if (s == kNone) {
    std::string header(1, '[');
    header.append(section).push_back(']');
    InsertLine(lines_.size(), std::move(header));
    // lines_.size() is read again here, which puts the key right after the new header.
    InsertLine(lines_.size(), std::string(key) + "=" + std::string(value));
    return;
  }
  if (const std::size_t k = FindKey(s, key); k != kNone) {
    std::string& body = lines_[k].body;
    // Indentation and the name's spelling stay, blanks around '=' go: "  Name = old" set to "new"
    // becomes "  Name=new". The new string is complete before the assignment, so `value` may view
    // the old body.
    body = body.substr(0, Parse(body).nameEnd) + "=" + std::string(value);
    return;
  }
  // Steps back over trailing blank lines to keep the gap before the next section. With the header
  // at 0, a key at 1, a blank at 2 and the next header at 3, the new line goes in at 2.
  std::size_t at = SectionEnd(s);
  while (at > s + 1 && IsBlank(lines_[at - 1].body)) --at;
  InsertLine(at, std::string(key) + "=" + std::string(value));
}

std::vector<IniText::Entry> IniText::Entries() const {
  std::vector<Entry> entries;
  for (const Line& line : lines_) {
    const ParsedLine parsed = Parse(line.body);
    if (parsed.kind == Kind::Other) continue;
    entries.push_back({parsed.kind == Kind::Section, parsed.name, parsed.value});
  }
  return entries;
}

std::string IniText::ToString() const {
  std::size_t size = byteOrderMark_.size();
  for (const Line& line : lines_) size += line.body.size() + line.eol.size();
  std::string text;
  text.reserve(size);
  text += byteOrderMark_;
  for (const Line& line : lines_) {
    text += line.body;
    text += line.eol;
  }
  return text;
}

}  // namespace platform
