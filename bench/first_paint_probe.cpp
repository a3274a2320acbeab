// Starts a program and reports how long it took until its top-level window, found by title,
// first showed painted content on the X display: the window is mapped and its pixels are no
// longer of one colour (an unpainted window is uniform, whether the server filled it with a
// background or left the black root showing through).
//
//   first_paint_probe TITLE TIMEOUT_MS PROGRAM [ARGS...]
// prints "pid N" when started and "first_paint_ms X" when painted, then waits for the program
// to end and returns its exit code (1 and the program stopped when no paint came in time).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

std::string WindowName(xcb_connection_t* x, xcb_window_t window) {
  const auto cookie =
      xcb_get_property(x, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x, cookie, nullptr), &std::free);
  if (!reply) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     size_t(xcb_get_property_value_length(reply.get())));
}

bool Viewable(xcb_connection_t* x, xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> attrs(
      xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr),
      &std::free);
  return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The viewable top-level window titled `title`, or XCB_NONE. Without a window manager the
// program's window is a child of the root; with one it sits one level deeper.
xcb_window_t FindWindow(xcb_connection_t* x, xcb_window_t parent, const std::string& title,
                        int depth) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, parent), nullptr),
                                     &std::free);
  if (!tree) return XCB_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    if (WindowName(x, children[i]) == title && Viewable(x, children[i])) return children[i];
    if (depth > 0) {
      if (xcb_window_t found = FindWindow(x, children[i], title, depth - 1)) return found;
    }
  }
  return XCB_NONE;
}

bool Painted(xcb_connection_t* x, xcb_window_t window) {
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr), &std::free);
  if (!geometry) return false;
  Reply<xcb_get_image_reply_t> image(
      xcb_get_image_reply(x,
                          xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                        geometry->width, geometry->height, ~0u),
                          nullptr),
      &std::free);
  if (!image) return false;
  const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
  const int count = xcb_get_image_data_length(image.get()) / 4;
  for (int i = 1; i < count; ++i) {
    if ((pixels[i] & 0xffffff) != (pixels[0] & 0xffffff)) return true;
  }
  return false;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: first_paint_probe TITLE TIMEOUT_MS PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::string title = argv[1];
  const auto timeout = std::chrono::milliseconds(std::atoi(argv[2]));
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "first_paint_probe: cannot open the X display\n");
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;

  const auto started = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[3], argv + 3);
    _exit(127);
  }
  std::printf("pid %d\n", int(pid));
  std::fflush(stdout);
  while (Clock::now() - started < timeout) {
    const xcb_window_t window = FindWindow(x, root, title, 1);
    if (window != XCB_NONE && Painted(x, window)) {
      const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      std::printf("first_paint_ms %.1f\n", ms);
      std::fflush(stdout);
      return WaitForExit(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::fprintf(stderr, "first_paint_probe: no painted window titled '%s'\n", title.c_str());
  kill(pid, SIGTERM);
  WaitForExit(pid);
  return 1;
}
