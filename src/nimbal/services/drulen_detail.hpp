// Helpers shared by the sources of the geometry kernel service.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <Standard_Failure.hxx>

#include "nimbal/kernel.hpp"
#include "nimbal/services/drulen.hpp"

namespace nimbal::services::detail {

// Text of the exception being handled ("Standard_DomainError: ..." for a
// kernel failure); call only inside a handler.
inline std::string current_error_text() { return kernel::current_error_text(); }
// Throws Standard_NullObject for a null shape: the kernel would dereference it.
void require_shape(const TopoDS_Shape& shape, const char* what);
// NaN and infinities pass the kernel's own checks and poison its algorithms.
double finite(double v, const char* what);
gp_Pnt point(const Point3& p, const char* what);
gp_Dir direction(const Point3& d, const char* what);
std::unordered_set<long long> index_set(const Indices& indices);
// Map key `key` (1-based) is selected by an empty set or by index key - 1.
bool selected(const std::unordered_set<long long>& set, int key);

// Beyond this magnitude doubles are spaced more than 1 apart, so no feature
// of unit size survives next to such a coordinate.
constexpr double kLargestModelledReal = 4503599627370496.0;  // 2^52

// How every refusal of a read shape outside the model's size box begins: a
// project load that meets one fails whole.
inline constexpr std::string_view kOutsideSizeBox = "the shape read lies outside the model's size box";

// Why the shape a reader gave for file `name` must not reach the host: a
// coordinate that is not finite, no face and no edge, no extent, an
// unbounded face or edge, or a face whose edges are points (none of which a
// saved project can hold); none when it may (and for a null shape). Runs
// where the reader runs.
std::optional<std::string> refusal_of_read_shape(const TopoDS_Shape& shape);

// refusal_of_read_shape(shape) and, beside it on the kernel's pool where it
// is ready, the shape's binary form (reader::written_bytes): each reads the
// shape only.
struct RefusalAndBytes {
  std::optional<std::string> refusal;
  std::optional<std::string> bytes;
};
RefusalAndBytes refusal_and_bytes(const TopoDS_Shape& shape);

// Whether the kernel's checker passes a shape read for file `name` that
// refusal_of_read_shape let through (the checker is safe only on finite
// geometry); a shape it calls invalid is kept, with a warning on the
// service's logger.
bool read_shape_passes_checker(const TopoDS_Shape& shape, const std::string& file_type, const std::string& name);

// Stores on each straight or circular edge of a planar face of `shape`
// with holes the curve on the plane that the kernel otherwise projects anew
// wherever it is asked for; the checker asks for it for every pair of a
// face's wires it compares, so a plate of many holes costs it most of its
// check. Such a curve lies in the plane, and its projection is the
// same line or circle wherever the kernel makes it, so the checker reads
// the curve it would have made. Changes `shape`'s edges: for a shape
// nothing else will read, as one already sent. Faces of `kept_from` are
// passed over; a face on which the kernel fails keeps what it stored.
void store_curves_on_planes(const TopoDS_Shape& shape, const TopoDS_Shape& kept_from = TopoDS_Shape());
// Stores on every edge of each planar face of `shape` that holds a vertex of
// `edges` its curve on the plane, of any kind: the curve the kernel would
// project for it at each call, which the fillet builder does many times
// over on the faces about the edges it rounds, where storing them once
// costs little next to those projections. Changes `shape`'s edges, not its
// geometry.
void store_curves_on_planes_around(const TopoDS_Shape& shape, const std::vector<TopoDS_Edge>& edges);

// An entity number a STEP file's text defines twice ("#12=" twice), written
// as in the file, with a number it refers to but never defines; none when
// there is no such pair. A repeated number sends the kernel into a second
// pass over the numbers, which reads memory it never set while it looks for
// a reference to no entity, and may spin or crash; a repeated number whose
// file refers to defined entities only is read soundly. Files with SCOPE
// sections, where a number may be reused in another scope, are not looked
// at.
struct RepeatedEntity {
  std::string number;             // as written in the file's second definition
  std::string unknown_reference;  // "#digits", without leading zeros
};
std::optional<RepeatedEntity> repeated_entity_number(std::string_view text);

// kernel::forked_child, under the name the service's sources use.
using kernel::forked_child;
// A pair of faces whose boxes meet costs the boolean an intersection; a
// pair of planes costs it far less than a pair with a curved face.
inline constexpr double kPlanePairWork = 0.125;
// The work from which the parallel mode pays (measured on pairs of real
// parts against two boxes, two spheres and two cylinders: see bench/parts_bench.py).
inline constexpr double kParallelWork = 16.0;
// The intersection work a boolean of `a` and `b` faces: pairs of faces, one
// of each, whose bounding boxes meet, weighted by kPlanePairWork; counting
// stops at `enough`.
double intersection_work(const TopoDS_Shape& a, const TopoDS_Shape& b, double enough);
// Whether a boolean of `a` and `b` runs in the kernel's parallel mode: where
// the intersection work reaches kParallelWork, and never in a forked child.
bool boolean_runs_parallel(const TopoDS_Shape& a, const TopoDS_Shape& b);

// Runs `body`; a kernel or core error is logged the way `op` logs its
// failures and gives `fallback`.
template <class R, class F>
R guarded(GuardedOp op, R fallback, F&& body) {
  try {
    return body();
  } catch (const Standard_Failure&) {
    Drulen::log_caught(op);
  } catch (const std::exception&) {
    // A host's interrupt raised inside an override is not the operation's.
    if (!kernel::current_error_catchable()) throw;
    Drulen::log_caught(op);
  }
  return fallback;
}

}  // namespace nimbal::services::detail
