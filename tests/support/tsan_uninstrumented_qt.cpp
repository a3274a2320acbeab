// ThreadSanitizer's suppressions for the test programs linked with this file (read only in a
// build with -DNIVRA_SANITIZE=thread). Qt, libdbus and glib (whose main loop Qt runs) come
// unbuilt for it and lock with futexes and atomics it cannot see, so their own hand-offs
// between threads (posted events, Qt D-Bus's connection thread, the loop's wake-ups) look like
// races. Only these programs take them: the other threaded tests stay fully watched.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so.6\n"
         "race:libQt6DBus.so.6\n"
         "race:libdbus-1.so.3\n"
         "race:libglib-2.0.so.0\n";
}
