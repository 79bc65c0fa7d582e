/*
 * Wraps kernel viewer calls for a host, checking what the kernel would otherwise dereference or
 * refuse too late: null handles, views without windows, oversized drawables, NaN colours, bad
 * scales and exhausted selection or detection iterators. The X connection comes from
 * x_open_watched, which records X errors and loss instead of ending the process. WatchedConnection
 * owns that connection and closes it on destruction. A drawing call is meant to be bracketed:
 * settle_display drops old errors and checks the connection and window first, and
 * take_display_errors reports what the call itself provoked. GlDriver replaces only the kernel's
 * removal of a window-less OpenGL view.
 */
#include "nimbal/kernel_viewer.hpp"

#include <cmath>
#include <cstdlib>

#include <AIS_ListOfInteractive.hxx>
#include <Aspect_DisplayConnectionDefinitionError.hxx>
#include <OpenGl_Context.hxx>
#include <OpenGl_View.hxx>
#include <OpenGl_Window.hxx>
#include <Standard_OutOfRange.hxx>
#include <Standard_ProgramError.hxx>
#include <StdSelect_BRepOwner.hxx>
#include <V3d_UnMapped.hxx>

namespace nimbal::kernel {

// In kernel_x11.cpp: Xlib's macros (None, Status, Bool) clash with the kernel's names.
bool x_window_size(void* display, unsigned long window, int& width, int& height);
void* x_open_watched(const std::string& name);
void x_close_watched(void* display);
std::string x_take_errors(void* display, bool& gone);

namespace {

// The kernel's RemoveView, for a view without a window, compares the
// driver's shared context with that view's (null) window's context whenever
// another view of the driver has a window: destroying a window-less view
// (its viewer released, say) while a windowed one lives is then a null
// dereference. This driver takes that case itself; the rest is the kernel's.
class GlDriver : public OpenGl_GraphicDriver {
 public:
  using OpenGl_GraphicDriver::OpenGl_GraphicDriver;

  // Only one case is taken here: a window-less OpenGl_View still in the driver's map. A null or
  // non-OpenGL view, a windowed one, or one already removed goes to the base class unchanged.
  void RemoveView(const Handle(Graphic3d_CView)& view) override {
    Handle(OpenGl_View) gl = Handle(OpenGl_View)::DownCast(view);
    if (gl.IsNull() || !gl->GlWindow().IsNull() || !myMapOfView.Contains(gl)) {
      OpenGl_GraphicDriver::RemoveView(view);
      return;
    }
    // A window-less view never gives the shared context, so reading it
    // before the removal gives the context of a remaining windowed view.
    Handle(OpenGl_Context) shared = GetSharedContext();
    // With no shared context, no windowed view is left to compare against, so the base removal is
    // used as is.
    if (shared.IsNull()) {
      OpenGl_GraphicDriver::RemoveView(view);
      return;
    }
    // The view leaves the map first, so a second RemoveView of it falls through to the base class.
    // Its GL resources are then released under the shared context made current, since the view has
    // no context of its own.
    myMapOfView.Remove(gl);
    shared->MakeCurrent();
    gl->ReleaseGlResources(shared);
  }
};

// A connection whose X errors and loss are recorded for the calls that
// meet them (take_display_errors), not the end of the process. It opens and
// closes the X connection itself, so the connection is watched for as long
// as it is open.
class WatchedConnection : public Aspect_DisplayConnection {
 public:
  // `display` must be an open connection from x_open_watched; the destructor hands that same
  // pointer back to x_close_watched.
  explicit WatchedConnection(void* display)
      : Aspect_DisplayConnection(static_cast<Aspect_XDisplay*>(display)), display_(display) {}
  ~WatchedConnection() override { x_close_watched(display_); }

 private:
  void* display_;
};

// Returns the raw display of a connection. A null handle throws Standard_NullObject through
// required; a connection with no display throws Standard_ProgramError.
void* open_display(const Handle(Aspect_DisplayConnection)& d) {
  void* display = required(d, "the display connection")->GetDisplayAspect();
  if (display == nullptr) throw Standard_ProgramError("Xw_Window: the display connection is not open");
  return display;
}

// Past what an offscreen buffer holds, drawing falls back to one X request
// too big for the connection, and Xlib/xcb end the process.
void drawable_size(int w, int h) {
  // Both bounds are inclusive: 16384 x 16384 passes, and 16385 on either side throws.
  if (w > 16384 || h > 16384) throw Standard_ProgramError("Xw_Window: the size must be at most 16384");
}

// Pixel conversions, rotations, pans, detection and images read the view's
// window; without one the kernel dereferences null.
const Handle(V3d_View)& windowed(const Handle(V3d_View)& v) {
  // required throws Standard_NullObject for a null handle before Window() is read.
  required(v, "the view");
  if (v->Window().IsNull()) throw V3d_UnMapped("the view has no window");
  return v;
}

const Handle(AIS_InteractiveObject)& object(const Handle(AIS_InteractiveObject)& o) {
  return required(o, "the object");
}

}  // namespace

// An explicit name wins; otherwise $DISPLAY is used, and if that is unset the empty string is
// passed on. The error message quotes the name that was actually tried.
Handle(Aspect_DisplayConnection) display_connection(const std::string& display_name) {
  const char* from_environment = std::getenv("DISPLAY");
  const std::string name = !display_name.empty() ? display_name : from_environment ? from_environment : "";
  void* display = x_open_watched(name);
  if (!display)
    throw Aspect_DisplayConnectionDefinitionError(("Can not connect to the server \"" + name + "\"").c_str());
  return new WatchedConnection(display);
}

namespace {

// The view's display connection, when it has one.
void* display_of(const Handle(V3d_View)& view) {
  // A null view, one without a viewer, or one whose driver is not OpenGL or has no connection
  // gives null, and the callers then skip every X check.
  if (view.IsNull() || view->Viewer().IsNull()) return nullptr;
  auto driver = Handle(OpenGl_GraphicDriver)::DownCast(view->Viewer()->Driver());
  if (driver.IsNull() || driver->GetDisplayConnection().IsNull()) return nullptr;
  return driver->GetDisplayConnection()->GetDisplayAspect();
}

void throw_if_gone(bool gone) {
  if (gone) throw Standard_ProgramError("the view's display connection is gone");
}

}  // namespace

// Errors recorded so far are taken and discarded, so the next take_display_errors reports only
// what the call in between provoked. A lost connection still throws here.
void settle_display(const Handle(V3d_View)& view) {
  void* display = display_of(view);
  if (!display) return;
  bool gone = false;
  x_take_errors(display, gone);
  throw_if_gone(gone);
  // Drawing into a window that no longer exists is worse than an X error:
  // the software renderer sizes its buffers from the failed query and
  // writes past them.
  const Handle(Aspect_Window)& window = view->Window();
  int w = 0, h = 0;
  // A window with a zero native handle is not queried. For a non-zero handle the server's size
  // query acts as an existence check; the size itself is not used.
  if (!window.IsNull() && window->NativeHandle() != 0 &&
      !x_window_size(display, static_cast<unsigned long>(window->NativeHandle()), w, h))
    throw Standard_ProgramError("the view's window is gone (destroyed by the host's toolkit?)");
}

std::vector<Handle(V3d_View)> views_of(const Handle(AIS_InteractiveContext)& context) {
  // A null context or viewer yields no views, so on_context_views then checks nothing around its
  // body.
  if (context.IsNull() || context->CurrentViewer().IsNull()) return {};
  const V3d_ListOfView& views = context->CurrentViewer()->DefinedViews();
  return {views.begin(), views.end()};
}

// The lost-connection check comes before the error text, so a lost connection is reported as such
// even when errors were also recorded.
void take_display_errors(const Handle(V3d_View)& view) {
  void* display = display_of(view);
  if (!display) return;
  bool gone = false;
  const std::string error = x_take_errors(display, gone);
  throw_if_gone(gone);
  if (!error.empty()) throw Standard_ProgramError(("X error on the view's display connection: " + error).c_str());
}

Handle(OpenGl_GraphicDriver) graphic_driver(const Handle(Aspect_DisplayConnection)& display, bool initialize) {
  // With a null display the driver is built uninitialised, whatever `initialize` says.
  return new GlDriver(display, initialize && !display.IsNull());
}

Handle(Xw_Window) x_window(const Handle(Aspect_DisplayConnection)& display, const std::string& title, int x, int y,
                           int width, int height) {
  open_display(display);
  // The checks run in order: the connection, then positivity, then the upper bound. For example,
  // width 0 gives the "positive" error and width 20000 gives the "at most 16384" error.
  if (width <= 0 || height <= 0) throw Standard_ProgramError("Xw_Window: the size must be positive");
  drawable_size(width, height);
  return new Xw_Window(display, title.c_str(), x, y, width, height);
}

Handle(Xw_Window) x_window_over(const Handle(Aspect_DisplayConnection)& display, unsigned long native_window_id) {
  int w = 0, h = 0;
  // The server's size query both proves that the window exists and supplies the size, which is
  // then bounded like a new window's.
  if (!x_window_size(open_display(display), native_window_id, w, h))
    throw Standard_ProgramError(
        "Xw_Window: no such window on the display connection (a toolkit's window must be mapped first, "
        "e.g. by update() in Tk)");
  drawable_size(w, h);
  return new Xw_Window(display, static_cast<Aspect_Drawable>(native_window_id));
}

Quantity_Color color(double r, double g, double b, Quantity_TypeOfColor type) {
  // The kernel raises for components outside its range; NaN would pass it.
  if (std::isnan(r) || std::isnan(g) || std::isnan(b)) throw Standard_OutOfRange("Quantity_Color: NaN component");
  return Quantity_Color(r, g, b, type);
}

std::string describe(const Quantity_Color& c) {
  // Components are always read as RGB, whatever system the colour was built in, and printed with
  // std::to_string's six decimals.
  return "Quantity_Color(" + std::to_string(c.Red()) + ", " + std::to_string(c.Green()) + ", " +
         std::to_string(c.Blue()) + ", Quantity_TOC_RGB)";
}

std::tuple<double, double, double> values(const Quantity_Color& color, Quantity_TypeOfColor type) {
  double a = 0.0, b = 0.0, c = 0.0;
  // Values writes the three components in system `type` through out-parameters; they start at
  // zero.
  color.Values(a, b, c, type);
  return {a, b, c};
}

Quantity_Color line_color(const Prs3d_LineAspect& aspect) { return aspect.Aspect()->Color(); }

Aspect_TypeOfLine line_type(const Prs3d_LineAspect& aspect) { return aspect.Aspect()->Type(); }

double line_width(const Prs3d_LineAspect& aspect) { return aspect.Aspect()->Width(); }

Quantity_Color object_color(const AIS_InteractiveObject& object) {
  // Color fills its argument as an out-parameter; c starts as a default-constructed colour.
  Quantity_Color c;
  object.Color(c);
  return c;
}

std::pair<int, int> window_size(const Aspect_Window& window) {
  int w = 0, h = 0;
  window.Size(w, h);
  return {w, h};
}

gp_XYZ projection(const V3d_View& view) {
  double x = 0.0, y = 0.0, z = 0.0;
  view.Proj(x, y, z);
  return gp_XYZ(x, y, z);
}

gp_XYZ up(const V3d_View& view) {
  double x = 0.0, y = 0.0, z = 0.0;
  view.Up(x, y, z);
  return gp_XYZ(x, y, z);
}

std::tuple<Quantity_Color, Quantity_Color, Aspect_GradientFillMethod> gradient_background(const V3d_View& view) {
  Quantity_Color c1, c2;
  const Aspect_GradientBackground g = view.GradientBackground();
  g.Colors(c1, c2);
  return {c1, c2, g.BgGradientFillMethod()};
}

Handle(V3d_Viewer) viewer(const Handle(Graphic3d_GraphicDriver)& driver) {
  return new V3d_Viewer(required(driver, "the graphic driver"));
}

Handle(AIS_InteractiveContext) interactive_context(const Handle(V3d_Viewer)& viewer) {
  return new AIS_InteractiveContext(required(viewer, "the viewer"));
}

void set_face_boundary_aspect(Prs3d_Drawer& drawer, const Handle(Prs3d_LineAspect)& aspect) {
  drawer.SetFaceBoundaryAspect(required(aspect, "the line aspect"));
}

void set_attributes(AIS_InteractiveObject& object, const Handle(Prs3d_Drawer)& drawer) {
  object.SetAttributes(required(drawer, "the drawer"));
}

void set_projection_type(Graphic3d_Camera& camera, int kind) {
  // The enum runs from 0 (orthographic) to Projection_MonoRightEye, so kind 4 passes while -1 and
  // 5 throw before the cast.
  if (kind < 0 || kind > Graphic3d_Camera::Projection_MonoRightEye)
    throw Standard_OutOfRange("Graphic3d_Camera::SetProjectionType: no such kind");
  camera.SetProjectionType(static_cast<Graphic3d_Camera::Projection>(kind));
}

void set_window(V3d_View& view, const Handle(Aspect_Window)& window) {
  // An OpenGL window needs a driver that holds a display connection.
  auto driver = Handle(OpenGl_GraphicDriver)::DownCast(view.Viewer()->Driver());
  if (driver.IsNull() || driver->GetDisplayConnection().IsNull())
    throw Standard_ProgramError("V3d_View::SetWindow: the graphic driver has no display connection");
  view.SetWindow(required(window, "the window"));
}

gp_XYZ pixel_to_world(const Handle(V3d_View)& view, int xp, int yp) {
  double x, y, z;
  windowed(view)->Convert(xp, yp, x, y, z);
  return gp_XYZ(x, y, z);
}

std::pair<int, int> world_to_pixel(const Handle(V3d_View)& view, double x, double y, double z) {
  int xp = 0, yp = 0;
  windowed(view)->Convert(x, y, z, xp, yp);
  return {xp, yp};
}

std::pair<gp_XYZ, gp_XYZ> pixel_to_ray(const Handle(V3d_View)& view, int xp, int yp) {
  double x, y, z, vx, vy, vz;
  // ConvertWithProj fills both the world point and the projection direction through it.
  windowed(view)->ConvertWithProj(xp, yp, x, y, z, vx, vy, vz);
  return {gp_XYZ(x, y, z), gp_XYZ(vx, vy, vz)};
}

void start_rotation(const Handle(V3d_View)& view, int x, int y, double z_rotation_threshold) {
  windowed(view)->StartRotation(x, y, z_rotation_threshold);
}

void rotation(const Handle(V3d_View)& view, int x, int y) { windowed(view)->Rotation(x, y); }

void pan(const Handle(V3d_View)& view, int dx, int dy, double zoom_factor, bool start) {
  windowed(view)->Pan(dx, dy, zoom_factor, start);
}

bool dump(const Handle(V3d_View)& view, const std::string& file) {
  // The file name is checked before the window, so an empty name throws Standard_ProgramError even
  // for a view that has no window.
  if (file.empty()) throw Standard_ProgramError("V3d_View::Dump: empty file name");
  return windowed(view)->Dump(file.c_str());
}

void triedron_display(V3d_View& view, Aspect_TypeOfTriedronPosition position, const Quantity_Color& color,
                      double scale, V3d_TypeOfVisualization mode) {
  // The trihedron is laid out from the scale; a zero, negative or non-finite one crashes it.
  if (!(std::isfinite(scale) && scale > 0.0))
    throw Standard_OutOfRange("V3d_View::TriedronDisplay: the scale must be positive and finite");
  view.TriedronDisplay(position, color, scale, mode);
}

void display(AIS_InteractiveContext& context, const Handle(AIS_InteractiveObject)& o, bool update) {
  context.Display(object(o), update);
}

void display_in_modes(AIS_InteractiveContext& context, const Handle(AIS_InteractiveObject)& o, int display_mode,
                      int selection_mode, bool update) {
  context.Display(object(o), display_mode, selection_mode, update);
}

void redisplay(AIS_InteractiveContext& context, const Handle(AIS_InteractiveObject)& o, bool update,
               bool all_modes) {
  context.Redisplay(object(o), update, all_modes);
}

void erase(AIS_InteractiveContext& context, const Handle(AIS_InteractiveObject)& o, bool update) {
  context.Erase(object(o), update);
}

void remove(AIS_InteractiveContext& context, const Handle(AIS_InteractiveObject)& o, bool update) {
  context.Remove(object(o), update);
}

bool is_displayed(const AIS_InteractiveContext& context, const Handle(AIS_InteractiveObject)& o) {
  return context.IsDisplayed(object(o));
}

std::vector<Handle(AIS_InteractiveObject)> displayed_objects(const AIS_InteractiveContext& context) {
  AIS_ListOfInteractive list;
  context.DisplayedObjects(list);
  return {list.begin(), list.end()};
}

void add_or_remove_selected(AIS_InteractiveContext& context, const Handle(AIS_InteractiveObject)& o, bool update) {
  context.AddOrRemoveSelected(object(o), update);
}

bool is_selected(const AIS_InteractiveContext& context, const Handle(AIS_InteractiveObject)& o) {
  return context.IsSelected(object(o));
}

void activate(AIS_InteractiveContext& context, const Handle(AIS_InteractiveObject)& o, int mode, bool force) {
  context.Activate(object(o), mode, force);
}

void deactivate(AIS_InteractiveContext& context, const Handle(AIS_InteractiveObject)& o) {
  context.Deactivate(object(o));
}

void next_selected(AIS_InteractiveContext& context) {
  // Stepping only while MoreSelected holds makes a call at the end of the selection a no-op.
  if (context.MoreSelected()) context.NextSelected();
}

Handle(AIS_InteractiveObject) selected_interactive(const AIS_InteractiveContext& context) {
  // Past the end of the selection the result is a null handle, not a read of the current entry.
  if (!context.MoreSelected()) return {};
  return context.SelectedInteractive();
}

TopoDS_Shape selected_shape(const AIS_InteractiveContext& context) {
  // Past the end the result is a default-constructed, null TopoDS_Shape.
  if (!context.MoreSelected()) return {};
  return context.SelectedShape();
}

int move_to(AIS_InteractiveContext& context, int x, int y, const Handle(V3d_View)& view, bool update) {
  // windowed runs first, so a null or window-less view is refused before the two viewer handles
  // are compared.
  if (windowed(view)->Viewer() != context.CurrentViewer())
    throw Standard_ProgramError("AIS_InteractiveContext::MoveTo: the view belongs to another viewer");
  // The kernel's detection status is returned as its enum's integer value.
  return static_cast<int>(context.MoveTo(x, y, view, update));
}

Handle(AIS_InteractiveObject) detected_interactive(const AIS_InteractiveContext& context) {
  if (!context.HasDetected()) return {};
  return context.DetectedInteractive();
}

std::optional<TopoDS_Shape> detected_shape(const AIS_InteractiveContext& context) {
  if (!context.HasDetected()) return std::nullopt;
  // Only a StdSelect_BRepOwner carries a shape. Any other owner, or one without a shape, gives
  // nullopt even though something is detected.
  auto owner = Handle(StdSelect_BRepOwner)::DownCast(context.DetectedOwner());
  if (owner.IsNull() || !owner->HasShape()) return std::nullopt;
  // Located replaces the shape's location with the owner's location composed onto the shape's own,
  // placing the shape as it was detected.
  return owner->Shape().Located(owner->Location() * owner->Shape().Location());
}

Handle(Prs3d_Drawer) highlight_style(const AIS_InteractiveContext& context, Prs3d_TypeOfHighlight type) {
  // Prs3d_TypeOfHighlight_NB is the count of kinds, so valid kinds are 0 to NB-1; NB itself and
  // negative values give a null drawer.
  if (type < 0 || type >= Prs3d_TypeOfHighlight_NB) return {};
  return context.HighlightStyle(type);
}

}  // namespace nimbal::kernel
