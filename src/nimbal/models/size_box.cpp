/*
 * Checks whether a shape record's sizes and places lie within the limits held in limits.hpp, and
 * returns the first breach as a message. size_box_refusal finds the record's concrete type by
 * dynamic_cast and chains a Refusal through that type's fields. Once one test has set a reason,
 * every later test leaves it alone, so only the first failing field in call order is reported.
 * length_in_box and coordinate_in_box hold the bounds tests that Refusal uses, and size_box_text
 * words the same bounds for messages.
 */
#include "nimbal/models/size_box.hpp"

#include <cmath>
#include <cstdio>

#include "nimbal/limits.hpp"

namespace nimbal::models {

namespace {

// "%g" keeps six significant digits and switches to exponent form for large or small values, so
// 1e155 prints as "1e+155"; 32 characters hold any double in this form.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The first refusal of a record's values, each test in field order.
class Refusal {
 public:
  // The shape name starts every message, as in "the box's width".
  explicit Refusal(std::string shape) : shape_(std::move(shape)) {}

  // A size its shape needs above zero: zero, negative and NaN sizes are
  // refused by the shape's own test, with its own message.
  Refusal& length(const char* what, double v) {
    // A NaN fails v > 0 and an infinity fails isfinite, so neither is reported here.
    if (!why_ && v > 0 && std::isfinite(v) && !length_in_box(v))
      why_ = "the " + shape_ + "'s " + what + " " + number(v) + " lies outside the model's size box: lengths run from " +
             number(limits::min_length) + " to " + number(limits::max_length);
    return *this;
  }
  // A size that may be zero (a pointed cone's top) or of either sign (an
  // extrusion's depth).
  Refusal& length_or_zero(const char* what, double v) { return length(what, std::abs(v)); }
  Refusal& coordinate(const char* what, double v) {
    // A non-finite value is skipped. A finite one is refused when its absolute value exceeds
    // max_coordinate, whatever its sign.
    if (!why_ && std::isfinite(v) && !coordinate_in_box(v))
      why_ = "the " + shape_ + "'s " + what + " " + number(v) +
             " lies outside the model's size box: places lie within " + number(limits::max_coordinate) +
             " of the origin";
    return *this;
  }
  Refusal& point(const char* what, const double* p, int n) {
    // Each of the first n entries of p is tested under the same name, so the message does not say
    // which axis failed.
    for (int i = 0; i < n; ++i) coordinate(what, p[i]);
    return *this;
  }
  Refusal& placement(const Quenby& r) {
    // Only the record's translation is tested.
    return coordinate("translation x", r.translation.x)
        .coordinate("translation y", r.translation.y)
        .coordinate("translation z", r.translation.z);
  }
  // `big` over `small` within the box's aspect, both sizes in it.
  Refusal& aspect(const char* big_name, double big, const char* small_name, double small) {
    // The ratio is compared only when both sizes already lie in the box, so a size that is out of
    // range is reported alone. With a radius of 100 and a height of 1, the cylinder is refused
    // whenever max_aspect is below 100. Only big over small is tested, never the reverse.
    if (!why_ && length_in_box(big) && length_in_box(small) && big > small * limits::max_aspect)
      why_ = "the " + shape_ + "'s " + big_name + " " + number(big) + " is more than " + number(limits::max_aspect) +
             " times its " + small_name + " " + number(small) + ", beyond the model's size box";
    return *this;
  }
  // Returns a copy, so the Refusal stays usable after the call.
  std::optional<std::string> why() const { return why_; }

 private:
  std::string shape_;
  std::optional<std::string> why_;
};

}  // namespace

// Both bounds are inclusive. A NaN fails both comparisons, so it lies outside the box.
bool length_in_box(double length) { return length >= limits::min_length && length <= limits::max_length; }

bool coordinate_in_box(double coordinate) { return std::abs(coordinate) <= limits::max_coordinate; }

std::string size_box_text() {
  return "lengths from " + number(limits::min_length) + " to " + number(limits::max_length) + ", places within " +
         number(limits::max_coordinate) + " of the origin, a torus's radii and a cylinder's or cone's radius over " +
         "its height at most " + number(limits::max_aspect) + " to 1";
}

// The first matching type decides which fields are checked. A record of no listed type has only
// its placement tested.
std::optional<std::string> size_box_refusal(const Quenby& record) {
  if (const auto* r = dynamic_cast<const BoxProperties*>(&record))
    return Refusal("box").length("width", r->width).length("height", r->height).length("depth", r->depth)
        .placement(*r).why();
  if (const auto* r = dynamic_cast<const SphereProperties*>(&record))
    return Refusal("sphere").length("radius", r->radius).placement(*r).why();
  if (const auto* r = dynamic_cast<const CylinderProperties*>(&record))
    return Refusal("cylinder").length("radius", r->radius).length("height", r->height)
        .aspect("radius", r->radius, "height", r->height).placement(*r).why();
  if (const auto* r = dynamic_cast<const ConeProperties*>(&record))
    return Refusal("cone").length("base radius", r->base_radius).length_or_zero("top radius", r->top_radius)
        .length("height", r->height).aspect("base radius", r->base_radius, "height", r->height)
        .aspect("top radius", r->top_radius, "height", r->height).placement(*r).why();
  if (const auto* r = dynamic_cast<const TorusProperties*>(&record))
    return Refusal("torus").length("major radius", r->major_radius).length("minor radius", r->minor_radius)
        .aspect("major radius", r->major_radius, "minor radius", r->minor_radius).placement(*r).why();
  if (const auto* r = dynamic_cast<const RectangleProperties*>(&record))
    return Refusal("rectangle").length("width", r->width).length("height", r->height)
        .coordinate("u", r->local_u).coordinate("v", r->local_v).placement(*r).why();
  if (const auto* r = dynamic_cast<const CircleProperties*>(&record))
    return Refusal("circle").length("radius", r->radius).coordinate("u", r->local_u).coordinate("v", r->local_v)
        .placement(*r).why();
  if (const auto* r = dynamic_cast<const PolylineProperties*>(&record)) {
    Refusal refusal("polyline");
    // Each point's three coordinates are tested, and nothing else.
    for (const Point3& p : r->points) refusal.point("point coordinate", p.data(), 3);
    return refusal.why();
  }
  if (const auto* r = dynamic_cast<const PlaneProperties*>(&record))
    return Refusal("plane").coordinate("origin x", r->origin_x).coordinate("origin y", r->origin_y)
        .coordinate("origin z", r->origin_z).placement(*r).why();
  if (const auto* r = dynamic_cast<const ArrayProperties*>(&record)) {
    // The farthest copy's offset; a single copy along an axis moves nothing.
    Refusal refusal("array");
    const int counts[3] = {r->count_x, r->count_y, r->count_z};
    const double spacings[3] = {r->spacing_x, r->spacing_y, r->spacing_z};
    const char* names[3] = {"extent along x", "extent along y", "extent along z"};
    // The farthest copy along an axis lies at spacing × (count − 1). For example, 5 copies spaced
    // 2 apart reach 8, which is tested as a coordinate. A negative spacing gives a negative
    // offset, which coordinate measures by its absolute value.
    for (int i = 0; i < 3; ++i)
      if (counts[i] > 1) refusal.coordinate(names[i], spacings[i] * (counts[i] - 1));
    return refusal.placement(*r).why();
  }
  if (const auto* r = dynamic_cast<const FilletProperties*>(&record))
    return Refusal("fillet").length("radius", r->fillet_radius).placement(*r).why();
  if (const auto* r = dynamic_cast<const CornerRoundProperties*>(&record))
    return Refusal("corner round").length("radius", r->corner_radius).placement(*r).why();
  if (const auto* r = dynamic_cast<const PolylineRoundProperties*>(&record))
    return Refusal("polyline round").length("radius", r->corner_radius).placement(*r).why();
  if (const auto* r = dynamic_cast<const ExtrudeProperties*>(&record))
    return Refusal("extrusion").length_or_zero("depth", r->depth).placement(*r).why();
  if (const auto* r = dynamic_cast<const LineProperties*>(&record))
    return Refusal("line").point("end point coordinate", r->p1.data(), 2)
        .point("end point coordinate", r->p2.data(), 2).placement(*r).why();
  if (const auto* r = dynamic_cast<const ArcProperties*>(&record))
    return Refusal("arc").point("point coordinate", r->start.data(), 2).point("point coordinate", r->mid.data(), 2)
        .point("point coordinate", r->end.data(), 2).placement(*r).why();
  if (const auto* r = dynamic_cast<const SketchPolylineProperties*>(&record)) {
    Refusal refusal("polyline");
    // Unlike the polyline above, this one tests two coordinates per point and also its placement.
    for (const Point2& p : r->points_uv) refusal.point("point coordinate", p.data(), 2);
    return refusal.placement(*r).why();
  }
  return Refusal("shape").placement(record).why();
}

}  // namespace nimbal::models
