#include "platform/raise_request.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/shell/child_process.h"

using platform::RaiseListener;
using platform::RequestRaise;

namespace {

constexpr int kDeadlineMs = 1000;

class RaiseRequestTest : public ::testing::Test {
 protected:
  // A client of its own on the socket, connected and nothing written yet, in `fd`.
  void ConnectClient(int& fd) {
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }

  shell_test::TempDir dir;
  std::string socketPath = dir / "nivra.sock";
};

// What a crashed copy leaves: a socket file that nothing listens on.
void LeaveDeadSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST(RaiseSocketPath, LivesBesideTheLock) {
  EXPECT_EQ(platform::RaiseSocketPathBeside("/run/user/1000/nivra.lock"),
            "/run/user/1000/nivra.sock");
  EXPECT_EQ(platform::RaiseSocketPathBeside("/tmp/nivra-1000.lock"), "/tmp/nivra-1000.sock");
  EXPECT_EQ(platform::RaiseSocketPathBeside("/tmp/other"), "/tmp/other.sock");
}

TEST_F(RaiseRequestTest, RequestReachesTheListenerAndIsAnswered) {
  RaiseListener listener(socketPath);
  ASSERT_EQ(listener.Listen(), 0);
  struct stat st {};
  ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0077, 0u) << "other users could connect";

  // The listener answers from its own thread, as the window's event loop would.
  std::thread answering([&] {
    for (int i = 0; i < 500 && listener.TakeRequests() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  EXPECT_EQ(RequestRaise(socketPath, 10000), 0);
  answering.join();
  EXPECT_EQ(listener.TakeRequests(), 0) << "one request counted twice";
}

TEST_F(RaiseRequestTest, EveryWaitingRequestIsTakenAtOnce) {
  RaiseListener listener(socketPath);
  ASSERT_EQ(listener.Listen(), 0);
  EXPECT_EQ(RequestRaise(socketPath, 50), ETIMEDOUT);
  EXPECT_EQ(RequestRaise(socketPath, 50), ETIMEDOUT);
  EXPECT_EQ(listener.TakeRequests(), 2);  // a caller that gave up still asked
}

TEST_F(RaiseRequestTest, StaleSocketOfACrashedCopyIsReplaced) {
  LeaveDeadSocket(socketPath);
  EXPECT_EQ(RequestRaise(socketPath, kDeadlineMs), ECONNREFUSED);
  RaiseListener listener(socketPath);
  ASSERT_EQ(listener.Listen(), 0);
  EXPECT_EQ(RequestRaise(socketPath, 50), ETIMEDOUT);  // connected: someone listens now
  EXPECT_EQ(listener.TakeRequests(), 1);
}

TEST_F(RaiseRequestTest, ListenerRemovesItsSocketAndASecondStartThenFindsNone) {
  {
    RaiseListener listener(socketPath);
    ASSERT_EQ(listener.Listen(), 0);
  }
  struct stat st {};
  EXPECT_NE(lstat(socketPath.c_str(), &st), 0);
  EXPECT_EQ(RequestRaise(socketPath, kDeadlineMs), ENOENT);
}

// Something planted at the path is neither followed, nor connected to, nor removed.
struct Planted {
  const char* name;
  int listenError;
  int requestError;
};
void PrintTo(const Planted& p, std::ostream* out) { *out << p.name; }

class PlantedAtThePath : public RaiseRequestTest, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedAtThePath, IsRefusedAndLeftAsItIs) {
  const std::string target = dir / "target.sock";
  RaiseListener elsewhere(target);
  ASSERT_EQ(elsewhere.Listen(), 0);
  if (std::string(GetParam().name) == "LinkToALiveSocket") {
    ASSERT_EQ(symlink(target.c_str(), socketPath.c_str()), 0);
  } else {
    ASSERT_TRUE(shell_test::WriteFile(socketPath, "mine\n"));
  }
  RaiseListener listener(socketPath);
  EXPECT_EQ(listener.Listen(), GetParam().listenError);
  EXPECT_EQ(listener.fd(), -1);
  EXPECT_EQ(RequestRaise(socketPath, kDeadlineMs), GetParam().requestError);
  EXPECT_EQ(elsewhere.TakeRequests(), 0) << "the link was followed";
  struct stat st {};
  ASSERT_EQ(lstat(socketPath.c_str(), &st), 0) << "it was removed";
  EXPECT_EQ(S_ISLNK(st.st_mode), std::string(GetParam().name) == "LinkToALiveSocket");
  if (!S_ISLNK(st.st_mode)) {
    EXPECT_EQ(shell_test::ReadFile(socketPath), "mine\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedAtThePath,
                         ::testing::Values(Planted{"LinkToALiveSocket", ELOOP, ELOOP},
                                           Planted{"RegularFile", EEXIST, EINVAL}),
                         [](const auto& info) { return std::string(info.param.name); });

// A first copy whose event loop hangs: the second gives up at its deadline, not later.
TEST_F(RaiseRequestTest, ListenerThatNeverAnswersReleasesTheCallerAtTheDeadline) {
  RaiseListener listener(socketPath);
  ASSERT_EQ(listener.Listen(), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RequestRaise(socketPath, 300), ETIMEDOUT);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(5));  // generous: a loaded machine
}

// ---- Request lines ----

// Takes requests on its own thread, as the window's event loop would, until one came.
class Answering {
 public:
  Answering(RaiseListener& listener, RaiseListener::Answerer answer) {
    thread_ = std::thread([&listener, answer = std::move(answer), this] {
      for (int i = 0; i < 1000 && taken_ == 0; ++i) {
        taken_ = listener.TakeRequests(answer);
        if (taken_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~Answering() { Join(); }
  int Join() {
    if (thread_.joinable()) thread_.join();
    return taken_;
  }

 private:
  std::thread thread_;
  int taken_ = 0;
};

TEST_F(RaiseRequestTest, RequestLineIsAnsweredByTheAnswerer) {
  RaiseListener listener(socketPath);
  ASSERT_EQ(listener.Listen(), 0);
  std::string asked;
  Answering answering(listener, [&](const std::string& line) {
    asked = line;
    return std::string("applied 141\nwith a line end");
  });
  std::string answer;
  EXPECT_EQ(platform::SendRequest(socketPath, "calibrate 141 /home/a%20b/nivra.ini", kDeadlineMs,
                                  answer),
            0);
  EXPECT_EQ(answering.Join(), 1);
  EXPECT_EQ(asked, "calibrate 141 /home/a%20b/nivra.ini");
  EXPECT_EQ(answer, "applied 141 with a line end");  // one line, whatever the answerer said
}

// A second start of an older version connects and writes nothing: still a raise, answered
// once the short wait for a line is over, and the window's thread is held no longer.
TEST_F(RaiseRequestTest, PlainConnectWithoutALineIsARaise) {
  RaiseListener listener(socketPath);
  ASSERT_EQ(listener.Listen(), 0);
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(ConnectClient(fd));
  int calls = 0;
  std::string asked = "not asked";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(listener.TakeRequests([&](const std::string& line) {
    ++calls;
    asked = line;
    return std::string("ok");
  }),
            1);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(asked, "");
  EXPECT_LT(took, std::chrono::seconds(5));  // bounded by the wait for a line; generous
  char answer[8] = {};
  EXPECT_EQ(read(fd, answer, sizeof answer), 3);
  EXPECT_STREQ(answer, "ok\n");
  close(fd);
}

// The raise of this version says so at once: no wait for a line that is not coming.
TEST_F(RaiseRequestTest, RaiseOfThisVersionIsARaiseLine) {
  RaiseListener listener(socketPath);
  ASSERT_EQ(listener.Listen(), 0);
  std::string asked;
  Answering answering(listener, [&](const std::string& line) {
    asked = line;
    return std::string("ok");
  });
  EXPECT_EQ(RequestRaise(socketPath, kDeadlineMs), 0);
  EXPECT_EQ(answering.Join(), 1);
  EXPECT_EQ(asked, "raise");
}

// A listener that only raises (an older copy) answers a request line "ok", unread.
TEST_F(RaiseRequestTest, ListenerThatTakesNoLinesAnswersOk) {
  RaiseListener listener(socketPath);
  ASSERT_EQ(listener.Listen(), 0);
  std::thread answering([&] {
    for (int i = 0; i < 500 && listener.TakeRequests() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::string answer;
  EXPECT_EQ(platform::SendRequest(socketPath, "calibrate 141 /x/nivra.ini", kDeadlineMs, answer),
            0);
  answering.join();
  EXPECT_EQ(answer, "ok");
}

// The tool gave up on a copy that hung (and said nothing was done): when the copy comes
// back, that request is not carried out behind its back.
TEST_F(RaiseRequestTest, RequestWhoseClientGaveUpIsNotCarriedOut) {
  RaiseListener listener(socketPath);
  ASSERT_EQ(listener.Listen(), 0);
  std::string answer;
  EXPECT_EQ(platform::SendRequest(socketPath, "calibrate 141 1 /x/nivra.ini", 100, answer),
            ETIMEDOUT);
  int calls = 0;
  EXPECT_EQ(listener.TakeRequests([&](const std::string&) {
    ++calls;
    return std::string("applied 141");
  }),
            1);
  EXPECT_EQ(calls, 0);
}

struct BadLineCase {
  const char* name;
  std::string bytes;  // what the client writes, then it closes its side
};
void PrintTo(const BadLineCase& c, std::ostream* os) { *os << c.name; }

class BadRequestLine : public RaiseRequestTest,
                       public ::testing::WithParamInterface<BadLineCase> {};

// Part of a line, or one beyond the bound, is no request: answered "error", nothing asked.
TEST_P(BadRequestLine, IsAnsweredErrorWithoutAsking) {
  RaiseListener listener(socketPath);
  ASSERT_EQ(listener.Listen(), 0);
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(ConnectClient(fd));
  std::thread writer([&] {
    const std::string& bytes = GetParam().bytes;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    shutdown(fd, SHUT_WR);
  });
  int calls = 0;
  int taken = 0;
  for (int i = 0; i < 500 && taken == 0; ++i) {
    taken = listener.TakeRequests([&](const std::string&) {
      ++calls;
      return std::string("ok");
    });
    if (taken == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  writer.join();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(calls, 0);
  char answer[16] = {};
  EXPECT_EQ(read(fd, answer, sizeof answer), 6);
  EXPECT_STREQ(answer, "error\n");
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadRequestLine,
    ::testing::Values(BadLineCase{"PartOfALine", "calibrate 14"},
                      BadLineCase{"Overlong", std::string(platform::kMaxRequestBytes + 10, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RaiseRequestTest, PathTooLongForASocketIsRefused) {
  RaiseListener listener(dir / std::string(200, 'n'));
  EXPECT_EQ(listener.Listen(), ENAMETOOLONG);
  EXPECT_EQ(RequestRaise(dir / std::string(200, 'n'), kDeadlineMs), ENAMETOOLONG);
}

}  // namespace
