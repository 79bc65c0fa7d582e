// The X calls of the viewer code, apart from it: Xlib's macros (None,
// Status, Bool) would clash with the kernel's names.
#include <X11/Xlib.h>

#include <map>
#include <mutex>
#include <string>

namespace nimbal::kernel {

namespace {

int x_error = 0;

int record_x_error(Display*, XErrorEvent* event) {
  x_error = event->error_code;
  return 0;
}

// The connections display_connection opened. Xlib's default handlers end
// the process on any X error (BadWindow once a toolkit destroyed the window
// a view draws into) and on a lost server; for these connections the error
// is recorded instead, for the call that made it to report.
struct Watched {
  std::string error;  // the first X error since the last look, as Xlib words it
  bool gone = false;
};

std::mutex watched_mutex;
std::map<Display*, Watched> watched;
XErrorHandler chained = nullptr;
XIOErrorHandler chained_io = nullptr;

bool is_watched(Display* display) {
  std::lock_guard<std::mutex> lock(watched_mutex);
  return watched.count(display) != 0;
}

int on_x_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard<std::mutex> lock(watched_mutex);
    auto it = watched.find(display);
    if (it != watched.end()) {
      if (it->second.error.empty()) {
        char text[256] = "";
        XGetErrorText(display, event->error_code, text, sizeof text);
        std::string error = text;
        if (event->request_code < 128) {
          char request[128] = "";
          const std::string code = std::to_string(event->request_code);
          XGetErrorDatabaseText(display, "XRequest", code.c_str(), code.c_str(), request, sizeof request);
          error += std::string(" in ") + request;
        } else {
          error += " in extension request " + std::to_string(event->request_code) + "." +
                   std::to_string(event->minor_code);
        }
        it->second.error = error;
      }
      return 0;
    }
  }
  return chained ? chained(display, event) : 0;
}

// Xlib's default I/O error handler ends the process itself, before the
// connection's exit handler below is asked.
int on_io_error(Display* display) {
  if (is_watched(display)) return 0;
  return chained_io ? chained_io(display) : 0;
}

// Called by Xlib after the I/O error handler: returning leaves the
// connection unusable (every later request fails) but the process alive.
void on_lost_connection(Display* display, void*) {
  std::lock_guard<std::mutex> lock(watched_mutex);
  auto it = watched.find(display);
  if (it != watched.end()) it->second.gone = true;
}

}  // namespace

// Whether `window` is a window on `display`, and its size. Asked with an
// error handler of our own in place: Xlib's default one ends the process on
// a bad id.
bool x_window_size(void* display, unsigned long window, int& width, int& height) {
  auto* d = static_cast<Display*>(display);
  if (!d || window == 0) return false;
  XSync(d, False);
  x_error = 0;
  XErrorHandler previous = XSetErrorHandler(&record_x_error);
  XWindowAttributes attributes;
  const Status ok = XGetWindowAttributes(d, static_cast<Window>(window), &attributes);
  XSync(d, False);
  XSetErrorHandler(previous);
  if (ok == 0 || x_error != 0) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

// A connection to the display `name` (empty: $DISPLAY) whose X errors and
// loss are recorded; null when there is none.
void* x_open_watched(const std::string& name) {
  Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!d) return nullptr;
  std::lock_guard<std::mutex> lock(watched_mutex);
  watched[d] = Watched{};
  // Installed once: a toolkit that sets its handler later hands other
  // connections' errors on to ours, and ours to the one it found; installing
  // again would make the two call each other.
  static const bool installed = [] {
    chained = XSetErrorHandler(&on_x_error);
    chained_io = XSetIOErrorHandler(&on_io_error);
    return true;
  }();
  (void)installed;
  XSetIOErrorExitHandler(d, &on_lost_connection, nullptr);
  return d;
}

// Closes a connection of x_open_watched; its errors on the way stay recorded.
void x_close_watched(void* display) {
  auto* d = static_cast<Display*>(display);
  bool gone = false;
  {
    std::lock_guard<std::mutex> lock(watched_mutex);
    auto it = watched.find(d);
    if (it != watched.end()) gone = it->second.gone;
  }
  // A lost connection's requests all fail; XCloseDisplay would only report it again.
  if (!gone) XCloseDisplay(d);
  std::lock_guard<std::mutex> lock(watched_mutex);
  watched.erase(d);
}

// Sends what is queued on a watched connection and waits for the server:
// the first X error recorded since the last look ("" if none), which is
// then forgotten; `gone` tells whether the connection is lost. A connection
// not watched is left alone.
std::string x_take_errors(void* display, bool& gone) {
  auto* d = static_cast<Display*>(display);
  gone = false;
  {
    std::lock_guard<std::mutex> lock(watched_mutex);
    auto it = watched.find(d);
    if (it == watched.end()) return {};
    gone = it->second.gone;
  }
  if (!gone) XSync(d, False);
  std::lock_guard<std::mutex> lock(watched_mutex);
  Watched& w = watched[d];
  gone = w.gone;
  std::string error;
  error.swap(w.error);
  return error;
}

}  // namespace nimbal::kernel
