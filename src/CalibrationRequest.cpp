/*
 * Turns calibration requests and answers into single text lines and back. A request is a keyword
 * and three fields parted by single spaces, which works because the path, the one free text among
 * them, is escaped before it is joined on. Parsing a request yields nothing unless every field
 * holds, while parsing an answer always yields a result, with the kind left at kUnreadable when
 * nothing fits.
 */
#include "src/CalibrationRequest.h"

#include <cstdio>

#include "platform/number_format.h"

namespace {

constexpr std::string_view kCalibrate = "calibrate ";
constexpr std::string_view kApplied = "applied ";
constexpr std::string_view kRefused = "refused ";

// Both directions use this test: the writer escapes these bytes, and the reader refuses them when
// they stand bare.
bool Escaped(unsigned char byte) { return byte < 0x21 || byte == 0x7F || byte == '%'; }

std::string EscapePath(std::string_view path) {
  std::string text;
  for (const char c : path) {
    // Where char is signed, a UTF-8 byte from 0x80 up would be negative and pass as below 0x21;
    // unsigned, it goes through unescaped.
    const auto byte = static_cast<unsigned char>(c);
    if (Escaped(byte)) {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", unsigned{byte});
      text += code;
    } else {
      text += c;
    }
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> UnescapePath(std::string_view text) {
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte != '%') {
      if (Escaped(byte)) return std::nullopt;
      path += text[i];
      continue;
    }
    // Two digits must follow the percent sign: "%2" at the end is refused, while "%20" gives 2 *
    // 16 + 0 = 32, a space.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return path;
}

}  // namespace

std::string CalibrationRequestLine(const CalibrationRequest& request) {
  return std::string(kCalibrate) + platform::FloatToIniText(request.injVol) + " " +
         std::to_string(request.tanks) + " " + EscapePath(request.settingsPath);
}

std::optional<CalibrationRequest> ParseCalibrationRequest(std::string_view line) {
  if (!line.starts_with(kCalibrate)) return std::nullopt;
  line.remove_prefix(kCalibrate.size());
  // Only the first two spaces split the line; a third falls into the path, where UnescapePath
  // refuses it.
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::size_t second = line.find(' ', space + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::optional<double> injVol = platform::ParseFloat(line.substr(0, space));
  const std::string_view tanksText = line.substr(space + 1, second - space - 1);
  const std::optional<std::int32_t> tanks = platform::ParseInteger(tanksText);
  std::optional<std::string> path = UnescapePath(line.substr(second + 1));
  // The digit check stands beside ParseInteger so that a sign, as in "+3", is refused whatever
  // ParseInteger makes of it.
  if (!injVol || !tanks || *tanks < 0 || tanksText.find_first_not_of("0123456789") !=
      std::string_view::npos || !path || path->empty()) {
    return std::nullopt;
  }
  return CalibrationRequest{*injVol, *tanks, std::move(*path)};
}

std::string AppliedAnswerLine(double injVol) {
  return std::string(kApplied) + platform::FloatToIniText(injVol);
}

std::string RefusedAnswerLine(std::string_view reason) {
  std::string line = std::string(kRefused) + std::string(reason);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

CalibrationAnswer ParseCalibrationAnswer(std::string_view line) {
  CalibrationAnswer answer;
  if (line == "ok") {
    answer.kind = CalibrationAnswer::Kind::kRaisesOnly;
  } else if (line.starts_with(kApplied)) {
    // A flow that does not parse leaves the kind at kUnreadable.
    if (const std::optional<double> injVol = platform::ParseFloat(line.substr(kApplied.size()))) {
      answer.kind = CalibrationAnswer::Kind::kApplied;
      answer.injVol = *injVol;
    }
  } else if (line.starts_with(kRefused)) {
    answer.kind = CalibrationAnswer::Kind::kRefused;
    answer.reason = std::string(line.substr(kRefused.size()));
  }
  return answer;
}
