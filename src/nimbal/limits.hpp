// The bounds of a model, one definition for the geometry manager, which
// refuses an operation whose model would pass them, and for project files,
// whose save writes and whose load builds only models within them: a user
// can never build what the save then refuses.
#pragma once

#include <cstddef>

namespace nimbal::limits {

// Shapes inside shapes (components, sketch elements included), counted from
// a top-level shape at level 0. A project file indents every level, so its
// text grows with the square of the depth: a chain of 500 unions writes
// well within the description's byte bound, where a chain of 800 would not
// fit.
inline constexpr int max_shape_depth = 500;
// Shape objects a model (a project file) holds, hidden components included.
inline constexpr std::size_t max_shape_objects = 100000;
// Shapes the kernel builds for a model: every shape without components
// counts once for each copy the arrays around it make.
inline constexpr long long max_built_shapes = 100000;

// The size box: every length and radius a shape is built from lies from
// min_length to max_length, every place it is put within max_coordinate of
// the origin on each axis, and a torus's or a flat cylinder's or cone's
// proportions within max_aspect. The kernel's tolerance (1e-7) is a
// thousandth of the smallest length, and doubles are spaced far finer than
// it across the box; outside it the kernel's booleans crash, spin or give
// wrong shapes (tools/size_sweep.py measures both sides).
inline constexpr double min_length = 1e-4;
inline constexpr double max_length = 1e7;
inline constexpr double max_coordinate = 1e8;
// A torus's major radius over its minor one; a cylinder's or a cone's
// radius over its height.
inline constexpr double max_aspect = 1e4;

}  // namespace nimbal::limits
