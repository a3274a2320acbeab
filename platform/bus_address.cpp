/*
 * Splits a D-Bus address at ';' into entries, each entry at ',' into key=value pairs, and turns
 * the pairs into a BusEndpoint. Splitting comes before unescaping, so an escaped separator such as
 * "%2c" stays inside its value. A malformed entry makes the whole address invalid, whereas a
 * well-formed one that gives no usable socket is kept as kOther.
 */
#include "platform/bus_address.h"

#include <cstdlib>
#include <map>

namespace platform {
namespace {

std::optional<std::string> Unescaped(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    // Two characters must follow the '%': in "a%2" i is 1, and 1 + 2 reaches the size 3, so the
    // value is refused.
    if (i + 2 >= value.size()) return std::nullopt;
    const std::string hex = value.substr(i + 1, 2);
    char* end = nullptr;
    const long byte = std::strtol(hex.c_str(), &end, 16);
    if (end != hex.c_str() + 2) return std::nullopt;
    out += char(byte);
    i += 2;
  }
  return out;
}

std::optional<BusEndpoint> ParseEntry(const std::string& entry) {
  const std::size_t colon = entry.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  BusEndpoint endpoint;
  endpoint.entry = entry;
  endpoint.transport = entry.substr(0, colon);
  std::map<std::string, std::string> keys;
  std::size_t from = colon + 1;
  // "unix:" has no pairs and skips the loop. A comma at the end is accepted, since `from` then
  // equals the size.
  while (from < entry.size()) {
    std::size_t comma = entry.find(',', from);
    if (comma == std::string::npos) comma = entry.size();
    const std::string pair = entry.substr(from, comma - from);
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0) return std::nullopt;
    const std::optional<std::string> value = Unescaped(pair.substr(equals + 1));
    if (!value) return std::nullopt;
    // When a key is repeated, its last value wins.
    keys[pair.substr(0, equals)] = *value;
    from = comma + 1;
  }
  using Kind = BusEndpoint::Kind;
  if (endpoint.transport == "unix") {
    // The order decides when several keys are given: path before abstract before runtime.
    if (keys.count("path")) {
      endpoint.kind = Kind::kUnixPath;
      endpoint.path = keys["path"];
    } else if (keys.count("abstract")) {
      endpoint.kind = Kind::kUnixAbstract;
      endpoint.path = keys["abstract"];
    } else if (keys["runtime"] == "yes") {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      if (runtime == nullptr || *runtime == '\0') return endpoint;  // libdbus cannot either
      endpoint.kind = Kind::kUnixPath;
      endpoint.path = std::string(runtime) + "/bus";
    }
  } else if (endpoint.transport == "tcp" || endpoint.transport == "nonce-tcp") {
    endpoint.kind = endpoint.transport == "tcp" ? Kind::kTcp : Kind::kNonceTcp;
    endpoint.host = keys.count("host") ? keys["host"] : "localhost";
    // operator[] yields an empty string for a key that was not given, so a missing port, family or
    // noncefile is no parse error.
    endpoint.port = keys["port"];
    endpoint.family = keys["family"];
    endpoint.path = keys["noncefile"];
  }
  return endpoint;
}

}  // namespace

std::optional<std::vector<BusEndpoint>> ParseBusAddress(const std::string& address) {
  std::vector<BusEndpoint> endpoints;
  std::size_t from = 0;
  while (from < address.size()) {
    std::size_t semicolon = address.find(';', from);
    if (semicolon == std::string::npos) semicolon = address.size();
    const std::string entry = address.substr(from, semicolon - from);
    // Advanced before the empty check, or `continue` would look at the same entry forever.
    from = semicolon + 1;
    if (entry.empty()) continue;  // a trailing ';'
    std::optional<BusEndpoint> endpoint = ParseEntry(entry);
    if (!endpoint) return std::nullopt;
    endpoints.push_back(std::move(*endpoint));
  }
  // An address of nothing but ';' ends up here too.
  if (endpoints.empty()) return std::nullopt;
  return endpoints;
}

}  // namespace platform
