#pragma once
// A mutex that processes share by name: a robust process-shared mutex in a POSIX shared-memory
// object. Whoever opens a name first makes the mutex; later openers, in any process, open that
// same mutex; the last one to close it removes the name. A process that ends without closing
// leaves the name to the next run, which opens it again.

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class NamedMutex {
 public:
  NamedMutex();
  // Closes it (see Close).
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Opens the mutex called `name`, making it when nobody has. `name` is a shared-memory name
  // without slashes, e.g. "nivra-lock". Returns 0, or the errno of the step that failed
  // (ETIMEDOUT: another opener began making it and never finished; EAGAIN: the name was
  // removed under every attempt). Only on a closed object.
  int Open(const std::string& name);

  bool IsOpen() const;

  // Waits without a time limit. A holder that died holding it (in any process) leaves it to
  // the next caller, which takes it over and finds it usable. Not recursive: the thread that
  // holds it must not lock it again. Only while open.
  void Lock();

  // Only by the thread that holds it.
  void Unlock();

  // Gives the mutex up; the last opener of the name, in any process, removes the name. Must
  // not be held. Nothing happens on a closed object.
  void Close();

  // The size of the shared-memory object behind a name.
  static size_t SharedBytes();

 private:
  struct Shared;  // the mapped object, its descriptor and its name
  std::unique_ptr<Shared> shared_;
};

}  // namespace platform
