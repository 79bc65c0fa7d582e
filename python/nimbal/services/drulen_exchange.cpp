// STEP and IGES exchange, and the kernel readers _import_with_reader takes.
#include <IGESControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <XSControl_Reader.hxx>

#include "drulen_bind.hpp"
#include "drulen_docs.hpp"

namespace pyb = pybind11;
namespace doc = nimbal::py::drulen_docs;

namespace nimbal::py::drulen_bind {

namespace {

// Binds one concrete reader as a Python subclass of XSControl_Reader. Either reader can then be
// passed where _import_with_reader takes an XSControl_Reader&.
template <class Reader>
void bind_reader(pyb::module_& m, const char* name, const char* doc, const char* init_doc) {
  // The base class must already be registered, which is why bind_exchange binds XSControl_Reader
  // before calling this. module_local keeps the type out of pybind11's shared registry.
  pyb::class_<Reader, XSControl_Reader> cls(m, name, pyb::module_local(), doc);
  // The Python constructor is services::new_exchange_reader<Reader>, so each object starts as a
  // freshly made reader.
  def(cls, "__init__", &services::new_exchange_reader<Reader>, as_constructor, init_doc);
}

}  // namespace

// Registers the reader types on the module m and the exchange operations on the Drulen class.
void bind_exchange(pyb::module_& m, DrulenClass& cls) {
  using O = Drulen::ops;
  // Local to this module: other modules may bind the readers their own way.
  pyb::class_<XSControl_Reader>(m, "XSControl_Reader", pyb::module_local(), doc::reader);
  bind_reader<STEPControl_Reader>(m, "STEPControl_Reader", doc::step_reader, doc::new_step_reader);
  bind_reader<IGESControl_Reader>(m, "IGESControl_Reader", doc::iges_reader, doc::new_iges_reader);

  // The file names as the host's file functions take them (path-like too).
  using nimbal::py::convert::FileName;
  // FileName converts str, bytes and os.PathLike arguments. The lambda exists so that conversion
  // happens at the binding boundary.
  def(
      cls, "export_step",
      [](const TopoDS_Shape& shape, const FileName& filename) { return O::export_step(shape, filename); }, as_static,
      unlocked, logged_as(GuardedOp::export_step), pyb::arg("shape"), pyb::arg("filename"), doc::export_step);
  // Has an underscore name and no docstring. It takes a reader built in Python, plus a file_type
  // string passed to the core unchanged.
  def(
      cls, "_import_with_reader",
      [](XSControl_Reader& reader, const convert::FileName& filename, const std::string& file_type) {
        return O::import_with_reader(reader, filename, file_type);
      },
      as_static, unlocked, pyb::arg("reader"), pyb::arg("filename"), pyb::arg("file_type"));
  def(
      cls, "import_file", [](const convert::FileName& filename) { return O::import_file(filename); }, as_static,
      unlocked, pyb::arg("filename"), doc::import_file);
  // Bound with neither unlocked nor logged_as, unlike the file operations around it.
  def(cls, "cancel_imports", &Drulen::cancel_imports, as_static, doc::cancel_imports);
  def(cls, "set_import_deadline", &Drulen::set_import_deadline, as_static, pyb::arg("seconds"),
      doc::set_import_deadline);
  // Shares GuardedOp::export_iges with export_shapes_to_iges, so both report failures under one
  // operation.
  def(
      cls, "export_iges",
      [](const TopoDS_Shape& shape, const FileName& filename) { return O::export_iges(shape, filename); }, as_static,
      unlocked, logged_as(GuardedOp::export_iges), pyb::arg("shape"), pyb::arg("filename"), doc::export_iges);
  def(
      cls, "export_shapes_to_iges",
      [](const services::Shapes& shapes, const FileName& filename) {
        return O::export_shapes_to_iges(shapes, filename);
      },
      as_static, unlocked, logged_as(GuardedOp::export_iges), pyb::arg("shapes"), pyb::arg("filename"),
      doc::export_shapes_to_iges);
  // A method of the instance, as the protocol has it.
  def(
      cls, "export_shapes_to_step",
      [](Drulen&, const services::Shapes& shapes, const FileName& filename) {
        // The Drulen& parameter is unused. It exists only to make this an instance method, so a
        // Python subclass's override is what an instance call reaches.
        return O::export_shapes_to_step(shapes, filename);
      },
      unlocked, logged_as(GuardedOp::export_step), pyb::arg("shapes"), pyb::arg("filename"),
      doc::export_shapes_to_step);
}

}  // namespace nimbal::py::drulen_bind
