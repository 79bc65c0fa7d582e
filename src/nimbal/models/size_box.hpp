// The model's size box: the lengths and places a record may give the kernel
// (limits.hpp holds the bounds). One test for the managers, which refuse a
// record outside it before the kernel sees it, and for project files,
// whose load refuses a file holding one before the model is touched.
#pragma once

#include <optional>
#include <string>

#include "nimbal/models/quenby.hpp"

namespace nimbal::models {

// Why `record` lies outside the size box ("the sphere's radius 1e+155 lies
// outside the model's size box (lengths from ... to ...)"), or none. A
// value its shape refuses anyway (a zero or negative size, NaN) is left to
// that refusal. Polylines keep world points and no placement: only their
// points are looked at.
std::optional<std::string> size_box_refusal(const Quenby& record);

// Whether a length, and a coordinate, lie in the box.
bool length_in_box(double length);
bool coordinate_in_box(double coordinate);

// The box as a message names it.
std::string size_box_text();

}  // namespace nimbal::models
