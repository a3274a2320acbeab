/*
 * Checks how ParseBusAddress turns a D-Bus address string into a list of endpoints, or refuses it
 * by returning no value. The table takes addresses with one entry and compares every decoded
 * field, while the tests after it cover lists, the runtime folder's bus, which depends on the
 * environment, and malformed text. Decoded fields and the entry differ on purpose: the fields hold
 * unescaped values, the entry keeps the original spelling.
 */
#include "platform/bus_address.h"

#include <gtest/gtest.h>

#include <cstdlib>

using platform::BusEndpoint;
using platform::ParseBusAddress;
using Kind = BusEndpoint::Kind;

// A field that the form does not use is expected as "", so the table also shows that the parser
// leaves it empty.
struct AddressCase {
  const char* name;
  const char* address;
  Kind kind;
  const char* path;  // or the abstract name, or the nonce file
  const char* host;
  const char* port;
};
void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class BusAddressForms : public ::testing::TestWithParam<AddressCase> {};

TEST_P(BusAddressForms, ParseToOneEndpoint) {
  const auto endpoints = ParseBusAddress(GetParam().address);
  // These two are ASSERTs because front() below needs a value and a list that is not empty.
  ASSERT_TRUE(endpoints.has_value());
  ASSERT_EQ(endpoints->size(), 1u);
  const BusEndpoint& e = endpoints->front();
  EXPECT_EQ(e.kind, GetParam().kind);
  EXPECT_EQ(e.path, GetParam().path);
  EXPECT_EQ(e.host, GetParam().host);
  EXPECT_EQ(e.port, GetParam().port);
  // Qt D-Bus is given the entry as written (without a list's separator).
  EXPECT_EQ(e.entry + (std::string(GetParam().address).back() == ';' ? ";" : ""),
            GetParam().address);
}

// EscapedPathWithGuid expects "/tmp/a b" as the path while the entry keeps %20 and the guid.
// TrailingSeparator must give one endpoint, not a second empty one; its entry is "unix:path=/s",
// and the test puts the ';' back before comparing. A kOther address is still parsed, not refused,
// but its path stays empty even where the text has path=.
INSTANTIATE_TEST_SUITE_P(
    Cases, BusAddressForms,
    ::testing::Values(
        AddressCase{"UnixPath", "unix:path=/run/dbus/system_bus_socket", Kind::kUnixPath,
                    "/run/dbus/system_bus_socket", "", ""},
        AddressCase{"EscapedPathWithGuid", "unix:path=/tmp/a%20b,guid=0123", Kind::kUnixPath,
                    "/tmp/a b", "", ""},
        AddressCase{"Abstract", "unix:abstract=/tmp/dbus-x", Kind::kUnixAbstract, "/tmp/dbus-x",
                    "", ""},
        AddressCase{"Tcp", "tcp:host=127.0.0.1,port=4711,family=ipv4", Kind::kTcp, "",
                    "127.0.0.1", "4711"},
        AddressCase{"TcpWithoutHostIsLocal", "tcp:port=4711", Kind::kTcp, "", "localhost",
                    "4711"},
        AddressCase{"NonceTcp", "nonce-tcp:host=h,port=1,noncefile=/tmp/n", Kind::kNonceTcp,
                    "/tmp/n", "h", "1"},
        AddressCase{"TrailingSeparator", "unix:path=/s;", Kind::kUnixPath, "/s", "", ""},
        // Listening forms and non-socket transports: nothing to connect to here.
        AddressCase{"ListenOnly", "unix:tmpdir=/tmp", Kind::kOther, "", "", ""},
        AddressCase{"Unixexec", "unixexec:path=/bin/true", Kind::kOther, "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BusAddress, ListKeepsEveryEntryInOrder) {
  const auto endpoints = ParseBusAddress("unix:path=/a;unix:abstract=b;tcp:host=c,port=1");
  ASSERT_TRUE(endpoints.has_value());
  ASSERT_EQ(endpoints->size(), 3u);
  EXPECT_EQ((*endpoints)[0].entry, "unix:path=/a");
  EXPECT_EQ((*endpoints)[1].kind, Kind::kUnixAbstract);
  EXPECT_EQ((*endpoints)[2].entry, "tcp:host=c,port=1");
}

TEST(BusAddress, RuntimeYesIsTheRuntimeFoldersBus) {
  // The last argument replaces a value already set, so the result does not depend on the login
  // session. The variable stays set for the rest of the process.
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  const auto endpoints = ParseBusAddress("unix:runtime=yes");
  ASSERT_TRUE(endpoints.has_value());
  EXPECT_EQ(endpoints->front().kind, Kind::kUnixPath);
  EXPECT_EQ(endpoints->front().path, "/run/user/1000/bus");
}

TEST(BusAddress, MalformedAddressesAreRefused) {
  // In turn: no entry at all, twice; no colon; no transport before the colon; a key without '=';
  // an escape cut short; an escape that is not hexadecimal.
  for (const char* bad : {"", ";", "nocolon", ":path=/x", "unix:path", "unix:path=/x%2",
                          "unix:path=/x%zz"}) {
    EXPECT_FALSE(ParseBusAddress(bad).has_value()) << bad;
  }
}
