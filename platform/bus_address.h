#pragma once
// The entries of a D-Bus address, as libdbus reads them: "transport:key=value,key=value", several
// joined by ';' and tried in order, values with %-escapes ("unix:path=/run/dbus/system_bus_socket",
// "unix:abstract=name", "tcp:host=127.0.0.1,port=4711", "nonce-tcp:...,noncefile=/path").

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct BusEndpoint {
  enum class Kind { kUnixPath, kUnixAbstract, kTcp, kNonceTcp, kOther };
  Kind kind = Kind::kOther;
  std::string entry;      // the entry as written: what Qt D-Bus is given, and what messages name
  std::string transport;  // "unix", "tcp", "unixexec", ...
  std::string path;       // unix: the socket's path or abstract name; nonce-tcp: the nonce file
  std::string host, port, family;  // tcp and nonce-tcp; family "ipv4", "ipv6" or empty
};

// The address's entries in order; nullopt when it is no D-Bus address (empty, an entry without
// a transport, a pair without '=', a broken %-escape). A unix entry that names no socket to
// connect to (the listening forms tmpdir= and dir=) is kOther, as are transports that are not
// sockets (unixexec, autolaunch). unix:runtime=yes is $XDG_RUNTIME_DIR/bus.
std::optional<std::vector<BusEndpoint>> ParseBusAddress(const std::string& address);

}  // namespace platform
