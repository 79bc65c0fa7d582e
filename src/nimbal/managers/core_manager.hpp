// The registry of managed shapes and what both managers do the same way
// with it: its entries, the drawing of ids and names, the hooks a host
// follows it by, the undo stacks and the state application (CoreManager).
// Each manager adds its own operations and service.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <TopoDS_Shape.hxx>

#include "nimbal/arguments.hpp"
#include "nimbal/enums.hpp"
#include "nimbal/host_value.hpp"
#include "nimbal/models/quenby.hpp"
#include "nimbal/ordered_map.hpp"
#include "nimbal/services/drulen.hpp"
#include "nimbal/services/hathel.hpp"

namespace nimbal::managers {

using models::Quenby;
using services::Color;
using services::Indices;
using services::DrulenProtocol;
using services::Point3;
using services::SnapshotPtr;
using services::State;
using services::StatePtr;
using RecordPtr = std::shared_ptr<Quenby>;

struct ManagedShape;
using ManagedShapePtr = std::shared_ptr<ManagedShape>;

struct ComponentList : std::vector<ManagedShapePtr> {
  using std::vector<ManagedShapePtr>::vector;
};

// One registry entry. Operations change it in place, so the registry, the
// parent's component list and the host share one object.
struct ManagedShape {
  std::string shape_id;
  TopoDS_Shape shape;  // null for planes and empty sketches
  ShapeType shape_type = ShapeType::BOX;
  // Managers index the names of their registered shapes; code that writes
  // a registered shape's name other than through its manager calls
  // names_changed_outside() afterwards.
  std::string name;
  Color color{0.0, 0.0, 0.0};
  RecordPtr properties;
  ComponentList components;
  std::optional<std::string> parent_id;  // none: top-level
  // A copy of the values `shape` was built from, taken when the manager
  // stored `properties` (set_record): the host holds that record and may
  // change it in place without telling the manager. `built_for` is the
  // record it was taken of.
  RecordPtr built;
  const Quenby* built_for = nullptr;

  ManagedShape() = default;
  ManagedShape(const ManagedShape&) = default;
  ManagedShape& operator=(const ManagedShape&) = default;
  // Releases a chain of components of any depth without one stack frame
  // per level.
  ~ManagedShape();

  bool top_level() const { return !parent_id; }
};

// Stores `record` as the entry's record, with a copy of its values as those
// its shape is built from.
void set_record(ManagedShape& ms, RecordPtr record);
// The record the entry's shape was built from: the copy set_record took,
// or `properties` itself when it was stored otherwise (or replaced by the
// host). What a save writes and an undo restores.
const RecordPtr& built_record(const ManagedShape& ms);

using Registry = OrderedMap<std::string, ManagedShapePtr>;
// The entry of `id`; NotFound (the id) when there is none.
const ManagedShapePtr& registry_entry(const Registry& r, const std::string& id);

// The text form "ManagedShape(shape_id=..., ...)": `text` is the host's form
// of a text, `shown(field)` its form of that field's value; components are
// listed by id only, so a deep chain is not spelled out.
std::string text_form(const ManagedShape& s, const std::function<std::string(const std::string&)>& text,
                      const std::function<std::string(const char* field)>& shown);

// Tells every manager that some registered shape's name may have changed
// behind its back (its name index is rebuilt on next use).
void names_changed_outside();
// A name written straight into the record (a host sets it): a registered
// shape's number may have changed with it.
void rename_outside(ManagedShape& ms, std::string name);
// Counts those changes; a manager whose count is behind rebuilds its index.
std::uint64_t names_epoch();

// Decimal digit strings without leading zeros, ordered by value.
struct DecimalLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }
};

// The numbers that registered names bear after each shape type's display
// prefix ("Box_" 3 -> 3), so a new display name needs no scan of the
// registry. Numbers are kept as digits: a name may bear any number of them.
class NameIndex {
 public:
  void add(const std::string& name);
  void remove(const std::string& name);
  void clear();
  std::string highest(ShapeType t) const;  // "0" when no name counts

 private:
  using Numbers = std::multiset<std::string, DecimalLess>;
  std::vector<Numbers> numbers_ = std::vector<Numbers>(EnumInfo<ShapeType>::names.size());
};

// What a tree of shapes counts toward the limits of limits.hpp, every path
// through it counted: a shape listed twice counts twice (a project file
// writes it twice) and a list that loops back counts without end. Each
// count stops just above its limit.
struct TreeCounts {
  std::size_t objects = 0;
  long long built = 0;  // shapes the kernel builds, arrays' copies included
  int height = 0;       // levels below the root
};

// A model's counts: its top-level trees' summed, the deepest one's height.
struct ModelCounts {
  std::size_t objects = 0;
  long long built = 0;
  int depth = 0;
  bool operator==(const ModelCounts& o) const {
    return objects == o.objects && built == o.built && depth == o.depth;
  }
};

// A manager's registry with the index of its names kept in step: every
// change of an entry, or of a registered name, goes through it. Reading is
// as from the underlying map.
class NamedRegistry {
 public:
  NamedRegistry() : epoch_(names_epoch()) {}

  const Registry& map() const { return shapes_; }
  Registry::const_iterator begin() const { return shapes_.begin(); }
  Registry::const_iterator end() const { return shapes_.end(); }
  std::size_t size() const { return shapes_.size(); }
  bool contains(const std::string& id) const { return shapes_.contains(id); }
  const ManagedShapePtr* find(const std::string& id) const { return shapes_.find(id); }
  // Null when `id` is not registered.
  ManagedShapePtr get(const std::string& id) const;

  // Under its own id, or under `id` (a present id keeps its place).
  void add(const ManagedShapePtr& ms) { add(ms->shape_id, ms); }
  void add(const std::string& id, const ManagedShapePtr& ms);
  void drop(const std::string& id);
  void clear();
  void rename(ManagedShape& ms, std::string name);
  // Rebuilt first when a registered name was changed behind the manager's
  // back (names_changed_outside).
  const NameIndex& names();
  // The record of the plane last registered under `id` that has left the
  // registry since (removed, cleared, undone); null when none has. A sketch
  // drawn on a removed plane still stands on that record.
  RecordPtr dropped_plane(const std::string& id) const;
  void remember_plane(const std::string& id, RecordPtr record);

  // ---- the model's counts toward its limits, kept as it changes ----
  // A top-level tree is counted again only after a change inside it, so an
  // edit costs what its own shapes cost, whatever the size of the model.
  // Every change of a registered shape's components, type, record or parent
  // made other than through add, drop and clear is told through changed();
  // a change from the host (models::shapes_changed_outside) or a model whose
  // parents and component lists disagree has everything counted afresh.

  // Turns the counting on (a manager that checks the limits).
  void count_trees() { counting_ = true; }
  // The model's counts as it stands.
  ModelCounts counts();
  // The counts of the top-level tree of `ms` as counts() last made them;
  // null when `ms` is not counted as a top-level tree, or when the model is
  // counted afresh on every call (its trees then cannot be told apart).
  const TreeCounts* tree_counts(const ManagedShape& ms) const;
  // The deepest top-level tree's height, the trees of `leaving` left out
  // (each counted by tree_counts).
  int depth_without(const std::vector<const ManagedShape*>& leaving) const;
  // The model's counts made afresh, changing nothing (what counts() gives).
  ModelCounts counted_afresh() const;
  // `ms` changed in place: it and every tree holding it are counted again.
  void changed(const ManagedShapePtr& ms);

 private:
  void forget(const ManagedShape* ms);
  void track(const ManagedShapePtr& ms, const TreeCounts& t);

  Registry shapes_;
  std::unordered_map<std::string, RecordPtr> dropped_planes_;
  NameIndex names_;
  std::uint64_t epoch_;
  // The counts of each top-level tree, their sums, and the trees' heights.
  bool counting_ = false;
  bool afresh_ = true;  // count everything on the next counts()
  std::uint64_t structure_epoch_ = 0;
  std::unordered_map<const ManagedShape*, std::pair<ManagedShapePtr, TreeCounts>> trees_;
  std::unordered_map<const ManagedShape*, ManagedShapePtr> stale_;
  std::size_t objects_ = 0;
  long long built_ = 0;
  std::map<int, std::size_t> heights_;
};

// The snapshot of a managed shape: its record deep-copied, the rest shared.
SnapshotPtr snapshot_of(const ManagedShape& ms);

namespace registry {
// Whether a hidden component's edit is recorded and reported like a
// top-level entry's, or made silently (its holder is what the host sees).
enum class HiddenEdit { Recorded, Silent };
// How a rename's command reads: "Rename to B" or "Rename A to B".
enum class RenameText { NewName, OldAndNewName };
// Whether a removed entry takes its components' subtrees with it, or leaves
// them registered (hidden) for the undo to find.
enum class Removal { EntryOnly, WithComponents };
}  // namespace registry

// Where the managers' edits of an entry differ.
struct EditRules {
  bool lists_hidden;  // get_all_shape_ids lists hidden components too
  registry::HiddenEdit hidden_colour;
  registry::RenameText rename_text;
  registry::Removal removal;
  std::string clear_description;
};

// What both managers do the same way: the registry with its id and name
// drawing, the hooks a host follows it by, the undo stacks and the state
// application. Each manager adds its own operations and service.
class CoreManager {
 public:
  virtual ~CoreManager() = default;
  CoreManager(const CoreManager&) = delete;
  CoreManager& operator=(const CoreManager&) = delete;

  // ---- hooks: nothing here; a host overrides them ----
  virtual void _notify_shape_created(const std::string& shape_id, const ManagedShapePtr& ms) {}
  virtual void _notify_shape_updated(const std::string& shape_id, const ManagedShapePtr& ms) {}
  virtual void _notify_shape_removed(const std::string& shape_id) {}
  virtual void _notify_all_cleared() {}
  virtual void _notify_undo_redo_changed(bool can_undo, bool can_redo) {}
  virtual void _on_redo_clears_all();

  // ---- the hooks of an operation ----
  // Held while it runs: an operation announces its hooks as it goes, and
  // they are called, in that order, once it has left the registry and the
  // undo stacks complete, when its outermost batch ends. A hook that raises
  // does not stop the others; the first exception then reaches the caller,
  // the operation stays done. An operation that fails with an exception of
  // its own still calls the hooks it announced, then lets its exception
  // through.
  class HookBatch {
   public:
    explicit HookBatch(CoreManager& m);
    ~HookBatch() noexcept(false);
    HookBatch(const HookBatch&) = delete;
    HookBatch& operator=(const HookBatch&) = delete;

   private:
    CoreManager& m_;
    int uncaught_;
  };
  void announce_created(const std::string& shape_id, const ManagedShapePtr& ms);
  void announce_updated(const std::string& shape_id, const ManagedShapePtr& ms);
  void announce_removed(const std::string& shape_id);
  void announce_cleared();
  // The undo state the hook reports is the stacks' when it is called.
  void announce_undo_state();
  // Drops the hooks announced so far, and what the host was told of hidden
  // components: the caller tells the host the whole model again.
  void discard_announcements();
  // In place of the hooks announced so far, the whole model as it stands:
  // cleared, each top-level entry created in registry order, the undo
  // state (a project load, whose steps built and hid shapes on the way).
  void announce_whole_model();
  // Whether the host was told of the component `shape_id` (by an updated
  // hook naming it hidden) and it has not left the registry since: every
  // change to it while it is hidden is then announced too, after it was
  // shown at the top level and hidden again included.
  bool told_of_hidden(const std::string& shape_id) const { return told_hidden_.contains(shape_id); }

  // ---- undo ----
  bool can_undo() const { return undo_redo_.can_undo(); }
  bool can_redo() const { return undo_redo_.can_redo(); }
  void undo();
  void redo();
  void _push_undo(const std::string& description, StatePtr before, StatePtr after, bool redo_clears_all = false);
  virtual void _apply_state(const StatePtr& state);
  void _restore_from_snapshot(const std::string& shape_id, const SnapshotPtr& snapshot);

  // ---- ids, names, queries ----
  virtual std::string _new_shape_id(ShapeType shape_type);
  virtual std::string _generate_shape_name(ShapeType shape_type);
  ManagedShapePtr get_shape(const std::string& shape_id) const;
  // In registry order, hidden components where the rules list them.
  std::vector<std::string> get_all_shape_ids() const;

  // ---- edits every entry takes ----
  bool update_shape_color(const std::string& shape_id, const Color& color);
  bool rename_shape(const std::string& shape_id, const std::string& new_name);
  // Gives a registered shape `name` as it stands, with no command and no
  // hook (a project load naming a rebuilt shape as saved).
  void name_unrecorded(const std::string& shape_id, std::string name);
  bool remove_shape(const std::string& shape_id);
  void clear_all();

  const Registry& _shapes() const { return shapes_.map(); }
  services::Hathel& _undo_redo() { return undo_redo_; }

  // The whole model as it stands: each entry (the object itself and its
  // fields as they are now) under its key, and both undo stacks.
  struct ModelBackup {
    std::vector<std::pair<std::string, ManagedShapePtr>> keys;
    std::vector<ManagedShape> fields;
    services::CommandList undo, redo;
  };
  ModelBackup _backup_model();
  // Puts a backup back in place of whatever the registry and the stacks
  // hold now; calls no hook.
  void _restore_model(const ModelBackup& backup);

 protected:
  explicit CoreManager(EditRules rules);
  // Null when `id` is not registered.
  ManagedShapePtr find(const std::string& id) const { return shapes_.get(id); }
  // _new_shape_id, drawn again while it names a registered shape.
  std::string free_shape_id(ShapeType t);
  // A new top-level entry under a free id (drawn after its name), registered
  // with one command and the created hook.
  ManagedShapePtr register_new(const std::string& description, ShapeType type, std::string name,
                               const TopoDS_Shape& shape, const Color& color, RecordPtr properties);

  NamedRegistry shapes_;
  services::Hathel undo_redo_;

 private:
  struct Announcement {
    enum class Kind { Created, Updated, Removed, Cleared, UndoState } kind;
    std::string shape_id;
    ManagedShapePtr ms;
  };
  void announce(Announcement a);
  // Appends what the host must hear of the hidden components it was told
  // of (by an updated hook) and that changed or left since, without a hook
  // of their own.
  void follow_told_hidden(std::vector<Announcement>& hooks);
  void call_hooks(bool quiet);

  EditRules rules_;
  int hook_depth_ = 0;
  std::vector<Announcement> pending_;
  // Components named hidden by an updated hook, in that order, while they
  // stay registered.
  struct Followed {
    SnapshotPtr told;   // as the host last heard of it hidden (null: not compared yet)
    bool held = true;   // the host holds it as hidden (not dropped by a removed hook)
  };
  OrderedMap<std::string, Followed> told_hidden_;
};

}  // namespace nimbal::managers
