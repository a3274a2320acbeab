#pragma once
// The simulator's end of the line: a pseudo-terminal master, raw and non-blocking, and a
// symbolic link at a fixed path that points at its slave side, so the program under test
// always opens the same name, also after a hang-up brought a new pseudo-terminal.

#include <string>

namespace ecusim {

class PtyLink {
 public:
  explicit PtyLink(std::string linkPath) : linkPath_(std::move(linkPath)) {}
  ~PtyLink() { Close(); }
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // Opens a new pseudo-terminal and points the link at its slave, replacing an older link in
  // one rename. A path that exists and is not a symbolic link is left alone: false, with the
  // reason in `error`, as for every failing system call.
  bool Open(std::string& error);
  // Removes the link (only while it still points at this slave, so a link that another
  // process has taken over stays), then closes the master: whoever holds the slave sees a
  // hang-up.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& SlavePath() const { return slavePath_; }
  const std::string& LinkPath() const { return linkPath_; }

 private:
  bool OpenMaster(std::string& error);
  bool PointLink(std::string& error);

  std::string linkPath_;
  std::string slavePath_;
  int fd_ = -1;
};

}  // namespace ecusim
