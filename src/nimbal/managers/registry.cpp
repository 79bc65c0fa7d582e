/*
 * Keeps the registry of managed shapes together with two caches beside it: an index of the numbers
 * that display names carry after each type's prefix, used to generate new names, and per-tree
 * counts of objects, built shapes and heights. The counts stay current by marking a changed shape
 * and its holders stale and recounting only those trees when counts() is asked. Records are stored
 * with a clone taken when set, so snapshots and plane lookups see the values a shape was built
 * from. CoreManager's operations run inside HookBatch guards that queue announcements and deliver
 * them only when the outermost batch ends.
 */
#include "nimbal/managers/registry.hpp"

#include <atomic>
#include <exception>

#include <Standard_Failure.hxx>

#include "nimbal/kernel.hpp"

namespace nimbal::managers {

namespace {

// Bumped by names_changed_outside; each NamedRegistry compares it with its own epoch_ in names()
// and rebuilds its index when they differ, so a rename that bypassed the index is still seen.
std::atomic<std::uint64_t> g_names_epoch{0};

const std::vector<std::string>& display_prefixes() {
  // Built once, on first use, with one prefix per ShapeType value at the index of its numeric
  // value, so position t here matches numbers_[t] in NameIndex and the cast in highest().
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < EnumInfo<ShapeType>::names.size(); ++i)
      v.push_back(registry::display_prefix(static_cast<ShapeType>(i)));
    return v;
  }();
  return all;
}

// The number `name` bears after `prefix`, if it bears one that counts.
bool number_after(const std::string& name, const std::string& prefix, std::string& n) {
  // The name must be strictly longer than the prefix, so at least one character follows it;
  // positive_decimal decides whether that rest counts and fills `n`.
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         registry::positive_decimal(std::string_view(name).substr(prefix.size()), n);
}

}  // namespace

// ---------------------------------------------------------------------------
// The name index

void names_changed_outside() { ++g_names_epoch; }

// Sets the name without touching any registry's index; the epoch bump makes every registry rebuild
// its index on its next names() call.
void rename_outside(ManagedShape& ms, std::string name) {
  ms.name = std::move(name);
  names_changed_outside();
}

std::uint64_t names_epoch() { return g_names_epoch.load(); }

namespace registry {

bool holds_components(ShapeType t) {
  // Boolean and modifier operations hold their inputs as components, and so does a sketch, which
  // holds its element copies.
  const ShapeCategory cat = category(t);
  return cat == ShapeCategory::BOOLEAN_OP || cat == ShapeCategory::MODIFIER_OP || t == ShapeType::SKETCH;
}

long long array_copies(const ManagedShape& ms) {
  // One past the limit, so a product that reaches the cap still reads as over the limit without
  // being computed exactly.
  constexpr long long cap = limits::max_built_shapes + 1;
  const auto* p = ms.shape_type == ShapeType::ARRAY && ms.properties ? as<models::ArrayProperties>(*ms.properties) : nullptr;
  // A non-array shape, or an array without array properties, stands for a single copy.
  if (!p) return 1;
  long long total = 1;
  for (long long c : {p->count_x, p->count_y, p->count_z}) {
    // A zero or negative count on any axis means the array makes no copies at all.
    if (c <= 0) return 0;
    // Checks before multiplying so the product never overflows: with cap/total smaller than c the
    // total sticks at cap. For counts 3, 4, 2 the total is 24.
    total = c > cap / total ? cap : total * c;
  }
  return total;
}

}  // namespace registry

void NameIndex::add(const std::string& name) {
  const auto& prefixes = display_prefixes();
  for (std::size_t t = 0; t < prefixes.size(); ++t) {
    std::string n;
    // A name is entered under every prefix it matches, so a prefix that starts another can give
    // one name two entries.
    if (number_after(name, prefixes[t], n)) numbers_[t].insert(std::move(n));
  }
}

void NameIndex::remove(const std::string& name) {
  const auto& prefixes = display_prefixes();
  for (std::size_t t = 0; t < prefixes.size(); ++t) {
    std::string n;
    if (!number_after(name, prefixes[t], n)) continue;
    auto it = numbers_[t].find(n);
    // Erasing through the found iterator takes out a single entry for this name.
    if (it != numbers_[t].end()) numbers_[t].erase(it);
  }
}

void NameIndex::clear() {
  for (auto& s : numbers_) s.clear();
}

std::string NameIndex::highest(ShapeType t) const {
  const auto& s = numbers_[static_cast<std::size_t>(t)];
  // "0" when no name of this type carries a number; otherwise the last element in the set's own
  // order.
  return s.empty() ? "0" : *s.rbegin();
}

// ---------------------------------------------------------------------------
// The registry with its name index

ManagedShapePtr NamedRegistry::get(const std::string& id) const {
  const ManagedShapePtr* p = shapes_.find(id);
  return p ? *p : nullptr;
}

void NamedRegistry::add(const std::string& id, const ManagedShapePtr& ms) {
  // An entry already under this id gives up its name in the index before the new one is added.
  if (const ManagedShapePtr* old = shapes_.find(id)) {
    names_.remove((*old)->name);
    // Re-adding the same object only refreshes its name; a different object must leave the counts,
    // and its holders are marked stale first while its parent chain can still be walked.
    if (*old != ms) {
      // The trees that held the entry replaced now hold an object that is
      // no longer registered under its id: counted again.
      changed(*old);
      forget(old->get());
    }
  }
  shapes_.set(id, ms);
  names_.add(ms->name);
  // Registered under another id than its own, it could not be found from
  // its own id again: only a count afresh sees it.
  if (id != ms->shape_id) afresh_ = true;
  changed(ms);
}

void NamedRegistry::drop(const std::string& id) {
  if (const ManagedShapePtr* ms = shapes_.find(id)) {
    // A dropped plane's built record is kept so a sketch placed on it can still find where the
    // plane stood.
    if ((*ms)->shape_type == ShapeType::PLANE && (*ms)->properties) dropped_planes_[id] = built_record(**ms);
    names_.remove((*ms)->name);
    forget(ms->get());
    shapes_.erase(id);
  }
}

void NamedRegistry::clear() {
  for (const auto& [id, ms] : shapes_)
    if (ms->shape_type == ShapeType::PLANE && ms->properties) dropped_planes_[id] = built_record(*ms);
  shapes_.clear();
  names_.clear();
  trees_.clear();
  stale_.clear();
  objects_ = 0;
  built_ = 0;
  heights_.clear();
  // Everything cached is gone, so the next counts() rebuilds from scratch.
  afresh_ = true;
}

// ---------------------------------------------------------------------------
// The model's counts

void NamedRegistry::forget(const ManagedShape* ms) {
  // Leaving stale_ here is what lets the loop in counts() make progress, since each iteration
  // forgets the shape it took.
  stale_.erase(ms);
  auto it = trees_.find(ms);
  if (it == trees_.end()) return;
  const TreeCounts& t = it->second.second;
  objects_ -= t.objects;
  built_ -= t.built;
  // heights_ is a histogram of tree heights; an entry that reaches zero is removed so rbegin()
  // always gives the tallest tree still counted.
  if (auto h = heights_.find(t.height); h != heights_.end() && --h->second == 0) heights_.erase(h);
  trees_.erase(it);
}

void NamedRegistry::track(const ManagedShapePtr& ms, const TreeCounts& t) {
  // Forgetting first means tracking a tree again replaces its old counts instead of adding to
  // them.
  forget(ms.get());
  trees_.emplace(ms.get(), std::make_pair(ms, t));
  objects_ += t.objects;
  built_ += t.built;
  ++heights_[t.height];
}

void NamedRegistry::changed(const ManagedShapePtr& ms) {
  // Nothing is marked while counting is off or while a full recount is pending anyway.
  if (!counting_ || afresh_ || !ms) return;
  // The shape and each holder up to the top: the top-level one is counted
  // again, and a holder that is still counted as a tree of its own (made a
  // component since) is not taken as it was.
  std::unordered_set<const ManagedShape*> seen;
  // Walks up through parent ids to the top-level holder; `seen` stops the walk on a parent chain
  // that loops back.
  for (ManagedShapePtr at = ms; at && seen.insert(at.get()).second;
       at = at->parent_id ? get(*at->parent_id) : nullptr)
    stale_.emplace(at.get(), at);
}

ModelCounts NamedRegistry::counts() {
  // A full recount when marked afresh or when the shapes' structure epoch moved since the last
  // count.
  if (afresh_ || structure_epoch_ != models::shapes_epoch()) {
    trees_.clear();
    stale_.clear();
    objects_ = 0;
    built_ = 0;
    heights_.clear();
    structure_epoch_ = models::shapes_epoch();
    bool loose = false;
    for (const auto& [id, ms] : shapes_) {
      // A shape registered under an id other than its own makes the model loose, as does anything
      // count_tree reports.
      if (id != ms->shape_id) loose = true;
      if (!ms->top_level()) continue;
      track(ms, registry::count_tree(*ms, [](const ManagedShape&) { return nullptr; }, nullptr, nullptr, &loose));
    }
    // Trees that share shapes, or parents that do not name their holders,
    // leave a change's holders unknown: such a model is counted afresh
    // every time.
    afresh_ = loose;
  } else {
    while (!stale_.empty()) {
      const ManagedShapePtr ms = stale_.begin()->second;
      forget(ms.get());
      const ManagedShapePtr* registered = shapes_.find(ms->shape_id);
      // A stale shape that is no longer registered as this object, or has become a component, is
      // only forgotten; its new holder, itself marked, counts it.
      if (!registered || *registered != ms || !ms->top_level()) continue;
      bool loose = false;
      TreeCounts moved;
      // A component counted as a tree of its own until now (an operation's
      // input) brings its counts along.
      const TreeCounts t = registry::count_tree(
          *ms,
          [&](const ManagedShape& c) -> const TreeCounts* {
            auto it = trees_.find(&c);
            // A component that was tracked as its own tree and now has a parent is absorbed: its
            // counts are reused when they are current, or recounted when it is stale too.
            if (it == trees_.end() || !c.parent_id) return nullptr;
            const bool current = !stale_.count(&c);
            moved = it->second.second;
            // Forgetting here also removes it from stale_, so it is not processed again as a tree
            // of its own.
            forget(&c);
            return current ? &moved : nullptr;
          },
          nullptr, nullptr, &loose);
      track(ms, t);
      if (loose) {
        afresh_ = true;
        // The incremental counts can no longer be trusted; the recursive call takes the
        // full-recount branch because afresh_ is now set.
        return counts();
      }
    }
  }
  // The depth is the largest tracked height, 0 for an empty model.
  return {objects_, built_, heights_.empty() ? 0 : heights_.rbegin()->first};
}

const TreeCounts* NamedRegistry::tree_counts(const ManagedShape& ms) const {
  // While marked afresh the cached trees are not current, so no counts are given.
  if (afresh_) return nullptr;
  auto it = trees_.find(&ms);
  return it == trees_.end() ? nullptr : &it->second.second;
}

// Heights of the trees in `leaving` are subtracted from the histogram. With heights {3: 1, 2: 2}
// and one tree of height 3 leaving, 3 gives 1 > 1 false and 2 gives 2 > 0, so the result is 2.
int NamedRegistry::depth_without(const std::vector<const ManagedShape*>& leaving) const {
  std::map<int, std::size_t> gone;
  for (const ManagedShape* ms : leaving)
    if (const TreeCounts* t = tree_counts(*ms)) ++gone[t->height];
  for (auto it = heights_.rbegin(); it != heights_.rend(); ++it)
    if (it->second > gone[it->first]) return it->first;
  return 0;
}

// Counts every top-level tree without reading or changing the cached counts.
ModelCounts NamedRegistry::counted_afresh() const {
  ModelCounts m;
  for (const auto& [id, ms] : shapes_) {
    if (!ms->top_level()) continue;
    const TreeCounts t = registry::count_tree(*ms, [](const ManagedShape&) { return nullptr; });
    m.objects += t.objects;
    m.built += t.built;
    m.depth = std::max(m.depth, t.height);
  }
  return m;
}

RecordPtr NamedRegistry::dropped_plane(const std::string& id) const {
  auto it = dropped_planes_.find(id);
  return it == dropped_planes_.end() ? nullptr : it->second;
}

void NamedRegistry::remember_plane(const std::string& id, RecordPtr record) {
  // A null record is ignored, so a plane already remembered keeps its record.
  if (record) dropped_planes_[id] = std::move(record);
}

void NamedRegistry::rename(ManagedShape& ms, std::string name) {
  names_.remove(ms.name);
  ms.name = std::move(name);
  names_.add(ms.name);
}

const NameIndex& NamedRegistry::names() {
  const std::uint64_t now = names_epoch();
  // The epoch moved since the last rebuild, so some name changed without the index; the index is
  // rebuilt from every registered name.
  if (epoch_ != now) {
    names_.clear();
    for (const auto& kv : shapes_) names_.add(kv.second->name);
    epoch_ = now;
  }
  return names_;
}

// ---------------------------------------------------------------------------
// States and commands

void set_record(ManagedShape& ms, RecordPtr record) {
  // The clone is taken now, so a record later edited in place by the host does not alter what the
  // shape was built from.
  ms.built = record ? record->clone() : nullptr;
  ms.built_for = record.get();
  ms.properties = std::move(record);
}

const RecordPtr& built_record(const ManagedShape& ms) {
  // The clone is used only while `properties` is still the record it was taken from; once another
  // record is set directly, that record is used instead.
  return ms.built && ms.built_for == ms.properties.get() ? ms.built : ms.properties;
}

SnapshotPtr snapshot_of(const ManagedShape& ms) {
  auto s = std::make_shared<services::ShapeSnapshot>();
  s->shape_id = ms.shape_id;
  s->shape = ms.shape;
  s->shape_type = ms.shape_type;
  s->name = ms.name;
  s->color = ms.color;
  const RecordPtr& built = built_record(ms);
  // Cloned again so the snapshot stays unchanged by later edits to the shape's record.
  s->properties = built ? built->clone() : nullptr;
  s->component_ids.reserve(ms.components.size());
  for (const auto& c : ms.components) s->component_ids.push_back(c->shape_id);
  s->parent_id = ms.parent_id;
  return s;
}

namespace registry {

StatePtr single(const std::string& id, SnapshotPtr snapshot) {
  auto s = new_state();
  s->set(id, std::move(snapshot));
  return s;
}

// The same ids, each mapped to null, the state in which none of these shapes exist.
StatePtr all_none(const State& src) {
  auto out = new_state();
  for (const auto& kv : src) out->set(kv.first, nullptr);
  return out;
}

services::CommandPtr command(const std::string& description, StatePtr before, StatePtr after,
                             bool redo_clears_all) {
  auto cmd = std::make_shared<services::UndoCommand>();
  cmd->description = description;
  // A missing state becomes an empty one, so a command never holds null states.
  cmd->before = before ? std::move(before) : new_state();
  cmd->after = after ? std::move(after) : new_state();
  cmd->redo_clears_all = redo_clears_all;
  return cmd;
}

void collect_snapshots(const ManagedShape& ms, State& out) {
  for_each_in_tree(ms, [&](const ManagedShape& s) { out.set(s.shape_id, snapshot_of(s)); });
}

void drop_component_subtree(NamedRegistry& shapes, const ManagedShape& ms) {
  // Post-order without recursion, each shape once (see for_each_in_tree);
  // `ms` itself stays, even when its components reach back to it.
  std::unordered_set<const ManagedShape*> seen{&ms};
  std::vector<std::pair<const ManagedShape*, std::size_t>> stack{{&ms, 0}};
  while (!stack.empty()) {
    const ManagedShape* s = stack.back().first;
    std::size_t& next = stack.back().second;
    if (next < s->components.size()) {
      const ManagedShape* c = s->components[next++].get();
      if (c && seen.insert(c).second) stack.emplace_back(c, 0);
      continue;
    }
    stack.pop_back();
    // Post-order drops each component only after everything it holds.
    if (s != &ms) shapes.drop(s->shape_id);
  }
}

std::vector<std::string> shape_ids(const NamedRegistry& shapes, bool top_level_only) {
  std::vector<std::string> ids;
  ids.reserve(shapes.size());
  for (const auto& kv : shapes)
    if (!top_level_only || kv.second->top_level()) ids.push_back(kv.first);
  return ids;
}

std::vector<std::string> first_occurrences(const std::vector<std::string>& shape_ids) {
  std::vector<std::string> ids;
  ids.reserve(shape_ids.size());
  // The views point into `shape_ids`, which outlives this set. For ["a", "b", "a"] the result is
  // ["a", "b"].
  std::unordered_set<std::string_view> seen;
  for (const std::string& id : shape_ids)
    if (seen.insert(id).second) ids.push_back(id);
  return ids;
}

std::vector<ManagedShapePtr> combination_inputs(const NamedRegistry& shapes,
                                                const std::vector<std::string>& shape_ids) {
  std::vector<ManagedShapePtr> inputs;
  // A combination needs at least two ids and, after skipping unknown and non-top-level ones, at
  // least two shapes; otherwise nothing is returned.
  if (shape_ids.size() < 2) return inputs;
  for (const std::string& id : shape_ids)
    if (ManagedShapePtr s = shapes.get(id); s && s->top_level()) inputs.push_back(std::move(s));
  if (inputs.size() < 2) inputs.clear();
  return inputs;
}

std::optional<CombinationStart> start_combination(const NamedRegistry& shapes, bool fuse,
                                                  const std::vector<std::string>& shape_ids) {
  CombinationStart c;
  c.type = fuse ? ShapeType::UNION : ShapeType::SUBTRACTION;
  // Each id once: a repeated id is one input, reported removed once.
  c.inputs = combination_inputs(shapes, first_occurrences(shape_ids));
  if (c.inputs.empty()) return std::nullopt;
  c.before = combination_before(c.inputs);
  // The result takes the colour of the first input.
  c.color = c.inputs[0]->color;
  return c;
}

bool valid_result(const TopoDS_Shape& shape, const std::vector<TopoDS_Shape>& inputs) {
  if (shape.IsNull()) return false;
  // A kernel failure during the check counts as an invalid result instead of leaving this
  // function.
  try {
    return kernel::checked_valid_since(shape, inputs);
  } catch (const Standard_Failure&) {
    return false;
  }
}

TopoDS_Shape checked_merge(const TopoDS_Shape& folded, const TopoDS_Shape& merged,
                           const std::vector<TopoDS_Shape>& inputs) {
  if (valid_result(merged, inputs)) return merged;
  // The folded shape is tried only when it is a different shape from the merged one, so the same
  // shape is not checked twice; a null shape means neither was valid.
  if (!merged.IsSame(folded) && valid_result(folded, inputs)) return folded;
  return {};
}

}  // namespace registry

// ---------------------------------------------------------------------------
// What both managers share

CoreManager::CoreManager(EditRules rules) : undo_redo_(registry::undo_stacks(*this)), rules_(std::move(rules)) {}

// ---------------------------------------------------------------------------
// The hooks of an operation

CoreManager::HookBatch::HookBatch(CoreManager& m) : m_(m), uncaught_(std::uncaught_exceptions()) {
  // Batches nest: only the outermost one, whose destructor brings the depth back to zero, calls
  // the hooks.
  ++m_.hook_depth_;
}

CoreManager::HookBatch::~HookBatch() noexcept(false) {
  if (--m_.hook_depth_ > 0) return;
  // No new exception is unwinding, so hook exceptions may propagate from this destructor, which is
  // why it is declared noexcept(false).
  if (std::uncaught_exceptions() <= uncaught_) {
    m_.call_hooks(false);
    return;
  }
  // An exception of the operation unwinds: the hooks are called and theirs
  // dropped, so the operation's own reaches the caller.
  try {
    m_.call_hooks(true);
  } catch (...) {
  }
}

void CoreManager::announce(Announcement a) {
  // Announcing through a batch of its own delivers the announcement at once when called outside
  // any operation.
  HookBatch batch(*this);
  pending_.push_back(std::move(a));
}

void CoreManager::announce_created(const std::string& shape_id, const ManagedShapePtr& ms) {
  announce({Announcement::Kind::Created, shape_id, ms});
}
void CoreManager::announce_updated(const std::string& shape_id, const ManagedShapePtr& ms) {
  announce({Announcement::Kind::Updated, shape_id, ms});
}
void CoreManager::announce_removed(const std::string& shape_id) {
  announce({Announcement::Kind::Removed, shape_id, nullptr});
}
void CoreManager::announce_cleared() { announce({Announcement::Kind::Cleared, {}, nullptr}); }
void CoreManager::announce_undo_state() { announce({Announcement::Kind::UndoState, {}, nullptr}); }

void CoreManager::discard_announcements() {
  pending_.clear();
  told_hidden_.clear();
}

void CoreManager::announce_whole_model() {
  HookBatch batch(*this);
  // Earlier queued announcements would be stale after a clear, so the host gets a clear followed
  // by every top-level shape and the undo state.
  discard_announcements();
  announce_cleared();
  for (const auto& [id, ms] : shapes_)
    if (ms->top_level()) announce_created(id, ms);
  announce_undo_state();
}

namespace {
// Whether `ms` still is what the host was told, its record (the values its
// shape was built from) compared without copying it.
bool as_told(const services::ShapeSnapshot& told, const ManagedShape& ms) {
  if (!told.shape.IsSame(ms.shape) || told.shape_type != ms.shape_type || told.name != ms.name ||
      told.color != ms.color || told.parent_id != ms.parent_id || told.component_ids.size() != ms.components.size())
    return false;
  for (std::size_t i = 0; i < ms.components.size(); ++i)
    if (!ms.components[i] || ms.components[i]->shape_id != told.component_ids[i]) return false;
  const auto& x = told.properties;
  const auto& y = built_record(ms);
  // Two null records match, and a null record never matches a present one.
  return x ? y && models::equal(*x, *y) : !y;
}
}  // namespace

namespace registry {
bool same_look(const services::ShapeSnapshot& snapshot, const ManagedShape& ms) {
  return snapshot.name == ms.name && snapshot.color == ms.color;
}
}  // namespace registry

void CoreManager::follow_told_hidden(std::vector<Announcement>& hooks) {
  using Kind = Announcement::Kind;
  // What the host holds of each followed component after these hooks.
  auto dropped = [this](const std::string& id) {
    // Followed is {told snapshot, held}; resetting it makes the next pass take a fresh snapshot
    // without announcing.
    if (Followed* f = told_hidden_.find(id)) *f = {nullptr, false};
  };
  for (const Announcement& a : hooks) {
    if (a.kind == Kind::Cleared) told_hidden_.clear();
    if (a.kind == Kind::Created || a.kind == Kind::Removed) dropped(a.shape_id);
    if (a.kind == Kind::Updated) {
      // An update to a component starts following it as held, so later changes and its removal are
      // reported too.
      if (a.ms && a.ms->parent_id)
        told_hidden_.set(a.shape_id, {nullptr, true});
      else
        dropped(a.shape_id);
    }
  }
  if (told_hidden_.empty()) return;
  std::vector<Announcement> more;
  std::vector<std::string> gone;
  for (auto& [id, f] : told_hidden_) {
    ManagedShapePtr ms = find(id);
    if (!ms) {
      // Gone with what held it.
      if (f.held) more.push_back({Kind::Removed, id, nullptr});
      gone.push_back(id);
      continue;
    }
    if (ms->top_level()) {
      // Shown at the top level (announced created): followed again once
      // it is hidden again.
      f = {nullptr, false};
      continue;
    }
    // The first pass only records a snapshot; later passes announce an update when the shape
    // differs from it.
    if (f.told && as_told(*f.told, *ms)) continue;
    if (f.told) {
      more.push_back({Kind::Updated, id, ms});
      f.held = true;
    }
    f.told = snapshot_of(*ms);
  }
  for (const std::string& id : gone) told_hidden_.erase(id);
  for (Announcement& a : more) hooks.push_back(std::move(a));
}

void CoreManager::call_hooks(bool quiet) {
  std::vector<Announcement> hooks;
  // Swapping the queue out means announcements made by the hooks themselves land in pending_, not
  // in the list being walked.
  hooks.swap(pending_);
  follow_told_hidden(hooks);
  std::exception_ptr first;
  // Each hook says what is true when it is called: the shape as registered
  // then (a shape created and hidden again by a later step, or by a hook
  // before, is not announced created), the undo state as the stacks stand.
  for (const Announcement& a : hooks) {
    try {
      switch (a.kind) {
        case Announcement::Kind::Created:
          // A shape removed or hidden again after being announced is not reported created.
          if (ManagedShapePtr now = find(a.shape_id); now && now->top_level()) _notify_shape_created(a.shape_id, now);
          break;
        case Announcement::Kind::Updated:
          if (ManagedShapePtr now = find(a.shape_id)) _notify_shape_updated(a.shape_id, now);
          break;
        case Announcement::Kind::Removed: _notify_shape_removed(a.shape_id); break;
        case Announcement::Kind::Cleared: _notify_all_cleared(); break;
        case Announcement::Kind::UndoState: _notify_undo_redo_changed(can_undo(), can_redo()); break;
      }
    } catch (...) {
      // Every hook is still called after one throws; only the first exception is kept and rethrown
      // at the end, unless quiet.
      if (!first) first = std::current_exception();
    }
  }
  if (first && !quiet) std::rethrow_exception(first);
}

void CoreManager::undo() {
  HookBatch batch(*this);
  undo_redo_.undo();
}

void CoreManager::redo() {
  HookBatch batch(*this);
  undo_redo_.redo();
}

void CoreManager::_on_redo_clears_all() {
  HookBatch batch(*this);
  registry::clear_and_report(*this, shapes_);
}

void CoreManager::_push_undo(const std::string& description, StatePtr before, StatePtr after,
                             bool redo_clears_all) {
  undo_redo_.push(registry::command(description, std::move(before), std::move(after), redo_clears_all));
}

void CoreManager::_apply_state(const StatePtr& state) {
  HookBatch batch(*this);
  registry::apply_state(*this, shapes_, state);
}

void CoreManager::_restore_from_snapshot(const std::string& shape_id, const SnapshotPtr& snapshot) {
  HookBatch batch(*this);
  registry::restore_and_report(*this, shapes_, shape_id, snapshot);
}

std::string CoreManager::_new_shape_id(ShapeType t) { return registry::random_shape_id(t); }

std::string CoreManager::free_shape_id(ShapeType t) {
  return registry::free_shape_id(shapes_, t, [this](ShapeType type) { return _new_shape_id(type); });
}

std::string CoreManager::_generate_shape_name(ShapeType t) { return registry::display_name(t, shapes_.names()); }

ManagedShapePtr CoreManager::register_new(const std::string& description, ShapeType type, std::string name,
                                          const TopoDS_Shape& shape, const Color& color, RecordPtr properties) {
  auto ms = std::make_shared<ManagedShape>();
  // The id is drawn and the shape filled before the batch, so registration and its announcement
  // share one batch.
  ms->shape_id = free_shape_id(type);
  ms->shape = shape;
  ms->shape_type = type;
  ms->name = std::move(name);
  ms->color = color;
  set_record(*ms, std::move(properties));
  HookBatch batch(*this);
  return registry::register_created(*this, shapes_, ms, description);
}

ManagedShapePtr CoreManager::get_shape(const std::string& shape_id) const { return find(shape_id); }

std::vector<std::string> CoreManager::get_all_shape_ids() const {
  // Hidden components are listed only when the rules allow it.
  return registry::shape_ids(shapes_, /*top_level_only=*/!rules_.lists_hidden);
}

bool CoreManager::update_shape_color(const std::string& shape_id, const Color& color) {
  HookBatch batch(*this);
  return registry::change_color(*this, shapes_, shape_id, color, rules_.hidden_colour);
}

bool CoreManager::rename_shape(const std::string& shape_id, const std::string& new_name) {
  HookBatch batch(*this);
  return registry::rename(*this, shapes_, shape_id, new_name, rules_.rename_text);
}

void CoreManager::name_unrecorded(const std::string& shape_id, std::string name) {
  // Renames with the index kept current but without an undo record or an announcement.
  if (ManagedShapePtr ms = shapes_.get(shape_id)) shapes_.rename(*ms, std::move(name));
}

bool CoreManager::remove_shape(const std::string& shape_id) {
  HookBatch batch(*this);
  return registry::remove(*this, shapes_, shape_id, rules_.removal);
}

void CoreManager::clear_all() {
  HookBatch batch(*this);
  registry::clear_all(*this, shapes_, rules_.clear_description);
}

CoreManager::ModelBackup CoreManager::_backup_model() {
  ModelBackup b;
  b.keys.reserve(shapes_.size());
  b.fields.reserve(shapes_.size());
  for (const auto& [id, ms] : shapes_) {
    // The pointer keeps the object's identity and the value copy its fields, so a restore puts the
    // same objects back with their old contents.
    b.keys.emplace_back(id, ms);
    b.fields.push_back(*ms);
  }
  b.undo = undo_redo_.undo_stack();
  b.redo = undo_redo_.redo_stack();
  return b;
}

void CoreManager::_restore_model(const ModelBackup& b) {
  // Clearing also remembers planes and marks the counts afresh, so the next counts() recounts the
  // restored model.
  shapes_.clear();
  for (std::size_t i = 0; i < b.keys.size(); ++i) {
    const auto& [id, ms] = b.keys[i];
    // Fields before the add, so the name index counts the name restored.
    *ms = b.fields[i];
    shapes_.add(id, ms);
  }
  undo_redo_.undo_stack() = b.undo;
  undo_redo_.redo_stack() = b.redo;
}

}  // namespace nimbal::managers
