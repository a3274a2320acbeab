#include "platform/printable_text.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, uint8_t byte) {
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xf];
}

// The C0 bytes that have a short escape of their own; 0 for the rest.
char ShortEscape(uint8_t byte) {
  switch (byte) {
    case 0x07: return 'a';
    case 0x08: return 'b';
    case 0x09: return 't';
    case 0x0a: return 'n';
    case 0x0b: return 'v';
    case 0x0c: return 'f';
    case 0x0d: return 'r';
    case 0x1b: return 'e';
    default: return 0;
  }
}

bool IsContinuation(uint8_t byte) { return (byte & 0xc0) == 0x80; }

// The length of the valid UTF-8 sequence of two bytes or more at the start of `text`, 0 when
// none starts there. Overlong forms, surrogates and code points past U+10FFFF are not valid.
size_t SequenceLength(std::string_view text) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = at(0);
  size_t length = 0;
  uint8_t secondMin = 0x80, secondMax = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) secondMin = 0xa0;
    if (lead == 0xed) secondMax = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) secondMin = 0x90;
    if (lead == 0xf4) secondMax = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < length || at(1) < secondMin || at(1) > secondMax) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(at(i))) return 0;
  }
  return length;
}

std::string Escape(std::string_view text, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      out += char(byte);
      ++i;
    } else if (byte == '\n' && keepLineFeeds) {
      out += '\n';
      ++i;
    } else if (byte < 0x80) {
      const char letter = ShortEscape(byte);
      if (letter != 0) {
        out += '\\';
        out += letter;
      } else {
        AppendHex(out, byte);
      }
      ++i;
    } else if (const size_t length = SequenceLength(text.substr(i)); length == 0) {
      AppendHex(out, byte);
      ++i;
    } else if (byte == 0xc2 && static_cast<uint8_t>(text[i + 1]) < 0xa0) {
      AppendHex(out, byte);  // a C1 control: some terminals take U+009B for ESC [
      AppendHex(out, static_cast<uint8_t>(text[i + 1]));
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace

std::string Printable(std::string_view text) { return Escape(text, false); }

std::string PrintableLines(std::string_view text) { return Escape(text, true); }

}  // namespace platform
