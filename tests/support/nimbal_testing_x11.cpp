// The X calls of the test fixtures, apart from them: Xlib's macros (None,
// Status, Bool) would clash with the kernel's names.
#include <X11/Xlib.h>

namespace nimbal::testing {

// Queues a request the server refuses (BadWindow: no such window), unsent
// until the connection is next flushed, as a renderer's request on a window
// destroyed meanwhile would be.
void queue_x_error(void* display) { XMapWindow(static_cast<Display*>(display), static_cast<Window>(0x7ffffff0)); }

}  // namespace nimbal::testing
