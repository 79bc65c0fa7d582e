// The trampoline of the hooks and overridable methods both managers share:
// a host subclass's override (in Python) is the one the C++ code calls.
// A manager's own trampoline derives from ManagerHooks<Core> and adds what
// only that manager has.
#pragma once

#include <string>

#include "nimbal/managers/corvath.hpp"
#include "nimbal_py/common.hpp"
#include "nimbal_py/interpreter_lock.hpp"

namespace nimbal::py {

// The Python override of the hook `name` of the manager `self`, or none.
// pybind11's own lookup takes a call made while the innermost Python frame
// is that same hook of that same object for the override calling its base
// class, and calls the base instead: a host that runs an operation from
// inside a hook would not hear of that operation's own hooks. The hooks'
// base implementations are bound to be called non-virtually
// (manager_bind.hpp), so no frame needs to be looked at.
template <class Core>
pyb::function hook_override(const Core* self, const char* name) {
  pyb::handle obj = pyb::detail::get_object_handle(self, pyb::detail::get_type_info(typeid(Core)));
  if (!obj) return {};
  pyb::function found = pyb::getattr(obj, name, pyb::function());
  if (!found || found.is_cpp_function()) return {};
  return found;
}

template <class Core>
class ManagerHooks : public Core {
 public:
  using Core::Core;

  void _notify_shape_created(const std::string& shape_id, const nimbal::managers::ManagedShapePtr& ms) override {
    if (!call_hook("_notify_shape_created", shape_id, ms)) Core::_notify_shape_created(shape_id, ms);
  }
  void _notify_shape_updated(const std::string& shape_id, const nimbal::managers::ManagedShapePtr& ms) override {
    if (!call_hook("_notify_shape_updated", shape_id, ms)) Core::_notify_shape_updated(shape_id, ms);
  }
  void _notify_shape_removed(const std::string& shape_id) override {
    if (!call_hook("_notify_shape_removed", shape_id)) Core::_notify_shape_removed(shape_id);
  }
  void _notify_all_cleared() override {
    if (!call_hook("_notify_all_cleared")) Core::_notify_all_cleared();
  }
  void _notify_undo_redo_changed(bool can_undo, bool can_redo) override {
    if (!call_hook("_notify_undo_redo_changed", can_undo, can_redo)) Core::_notify_undo_redo_changed(can_undo, can_redo);
  }
  void _on_redo_clears_all() override { PYBIND11_OVERRIDE(void, Core, _on_redo_clears_all, ); }
  void _apply_state(const nimbal::services::StatePtr& state) override {
    PYBIND11_OVERRIDE(void, Core, _apply_state, state);
  }
  std::string _new_shape_id(nimbal::ShapeType t) override {
    PYBIND11_OVERRIDE(std::string, Core, _new_shape_id, t);
  }
  std::string _generate_shape_name(nimbal::ShapeType t) override {
    PYBIND11_OVERRIDE(std::string, Core, _generate_shape_name, t);
  }

 private:
  // Calls the host's override of the hook, if there is one.
  template <class... A>
  bool call_hook(const char* name, const A&... args) {
    Locked gil;
    pyb::function ov = hook_override<Core>(this, name);
    if (!ov) return false;
    ov(args...);
    return true;
  }
};

}  // namespace nimbal::py
