// The managed-shape record and the registry as the host sees them.
#include "corvath_bind.hpp"
#include "corvath_docs.hpp"

#include "nimbal_py/live_list.hpp"
#include "nimbal_py/mapping.hpp"
#include "nimbal_py/shape_fields.hpp"

using namespace nimbal::py::typing;  // the type names signatures show

namespace nimbal::py::corvath {

using namespace nimbal::managers;
using manager_bind::managed_from_py;
using manager_bind::RegistryView;

namespace {

// Element policy for the live ComponentList: from_py sends each incoming value through
// managed_from_py, so anything that is not a ManagedShape is refused with "a component" named in
// the error. to_py casts back to the shared Python object. changed runs after the list is edited.
// RegistryEntries reuses the same to_py, so registry values come out as the same objects.
struct ComponentElem {
  static constexpr const char* name = "ComponentList";
  using item_name = managed_name;
  static ManagedShapePtr from_py(pyb::handle v) { return managed_from_py(v, "a component"); }
  static pyb::object to_py(const ManagedShapePtr& ms) { return pyb::cast(ms); }
  // What a shape holds is what its model's limits count.
  static void changed() { models::shapes_changed_outside(); }
};

using ManagedFields = ShapeFields<&ManagedShape::components, ComponentElem, true>;

struct RegistryEntries {
  using View = RegistryView;
  using item_name = managed_name;
  // Dereferences the pointer that registry_view stores. That view is made with keep_alive<0, 1>,
  // which keeps the manager, and so the Registry, alive for as long as the view lives.
  static const Registry& map(const RegistryView& v) { return *v.registry; }
  static constexpr auto entry = &registry_entry;
  static constexpr auto to_py = &ComponentElem::to_py;
};
using RegistryMap = MappingOf<RegistryEntries>;

}  // namespace

void bind_types(pyb::module_& m) {
  bind_live_list<ComponentList, ComponentElem>(m, doc::component_list_cls);

  pyb::class_<ManagedShape, ManagedShapePtr> ms(m, "ManagedShape", pyb::dynamic_attr(), doc::managed_cls);
  // The constructor comes from ManagedFields::factory with "components" as the live-list field.
  // components and parent_id default to None, so a host can build a top-level record with no
  // components.
  def(ms, "__init__", ManagedFields::factory("components"), as_constructor, pyb::arg("shape_id"), pyb::arg("shape"),
      pyb::arg("shape_type"), pyb::arg("name"), pyb::arg("color"), pyb::arg("properties"),
      pyb::arg("components") = pyb::none(), pyb::arg("parent_id") = pyb::none(), doc::managed_init);
  // The eight docstrings follow the constructor's argument order, from shape_id to parent_id.
  ManagedFields::def(ms, "components", &rename_outside,
                     {doc::shape_id, doc::shape, doc::shape_type, doc::name, doc::color, doc::properties,
                      doc::components, doc::parent_id});
  // Each field's text is the Python repr of self.attr(field). A field therefore shows as the host
  // sees it, for example a components list through its own ComponentList repr.
  def(ms, "__repr__", [](pyb::object self) {
    return text_form(self.cast<const ManagedShape&>(), text_style().text,
                     [&](const char* field) { return std::string(pyb::repr(self.attr(field))); });
  });

  // No __init__ is bound here. A view is made by a manager's _shapes property through
  // registry_view.
  pyb::class_<RegistryView> reg(m, "ShapeRegistry", doc::registry_cls);
  def(reg, "__len__", &RegistryMap::len);
  def(reg, "__getitem__", &RegistryMap::getitem, pyb::arg("arg0"));
  def(reg, "__contains__", &RegistryMap::contains, pyb::arg("arg0"));
  def(reg, "get", &RegistryMap::get, pyb::arg("key"), pyb::arg("default") = pyb::none(), doc::registry_get);
  def(reg, "keys", &RegistryMap::keys, doc::registry_keys);
  def(reg, "values", &RegistryMap::values, doc::registry_values);
  def(reg, "items", &RegistryMap::items, doc::registry_items);
  def(reg, "__iter__", &RegistryMap::iter);
  def(reg, "__repr__", &RegistryMap::repr);
  // Registering the class as a virtual subclass makes isinstance(view, collections.abc.Mapping)
  // true. It adds none of Mapping's mixin methods, which is why get, keys, values, items and
  // __iter__ are bound by hand above.
  pyb::module_::import("collections.abc").attr("Mapping").attr("register")(reg);
}

}  // namespace nimbal::py::corvath
