/*
 * Creates a pseudo-terminal and publishes its slave side under a fixed symbolic link. Open closes
 * an earlier terminal first, then OpenMaster sets fd_ and slavePath_, which PointLink needs as the
 * link's target. fd_ is -1 while nothing is open, so Close can be called again.
 */
#include "tools/ecu-sim/pty_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ecusim {
namespace {

// Must run before any clean-up, since close or unlink could overwrite the errno it reads.
std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool PtyLink::Open(std::string& error) {
  Close();
  if (!OpenMaster(error)) return false;
  // A failing PointLink has not changed the link, so only the descriptor has to be undone.
  if (!PointLink(error)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool PtyLink::OpenMaster(std::string& error) {
  fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error = Failure("posix_openpt");
    return false;
  }
  termios tio{};
  char name[128];
  const bool ok = grantpt(fd_) == 0 && unlockpt(fd_) == 0 &&
                  ptsname_r(fd_, name, sizeof name) == 0 && tcgetattr(fd_, &tio) == 0;
  if (ok) {
    cfmakeraw(&tio);
    cfsetispeed(&tio, B4800);
    cfsetospeed(&tio, B4800);
  }
  if (!ok || tcsetattr(fd_, TCSANOW, &tio) != 0) {
    error = Failure("pseudo-terminal set-up");
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  slavePath_ = name;
  return true;
}

bool PtyLink::PointLink(std::string& error) {
  struct stat st {};
  // lstat looks at the link itself, so a link whose target has gone still counts as a link.
  if (lstat(linkPath_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    error = linkPath_ + " exists and is not a symbolic link; not replacing it";
    return false;
  }
  // In the same directory as the link, because rename cannot cross file systems; the process id
  // keeps two simulators apart.
  const std::string temp = linkPath_ + ".new" + std::to_string(getpid());
  ::unlink(temp.c_str());
  if (symlink(slavePath_.c_str(), temp.c_str()) != 0) {
    error = Failure("cannot create a link beside " + linkPath_);
    return false;
  }
  if (std::rename(temp.c_str(), linkPath_.c_str()) != 0) {
    error = Failure("cannot create " + linkPath_);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

void PtyLink::Close() {
  if (fd_ < 0) return;
  char target[256];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink(linkPath_.c_str(), target, sizeof target - 1);
  if (length > 0 && std::string(target, static_cast<size_t>(length)) == slavePath_) {
    ::unlink(linkPath_.c_str());
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace ecusim
