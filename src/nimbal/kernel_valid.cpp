// Validity the kernel's checker need not find again: the checker costs many
// times the operations it guards (a prism of a rectangle: twenty times).
#include <pthread.h>

#include <deque>
#include <mutex>
#include <unordered_map>

#include <TopLoc_Location.hxx>
#include <TopoDS_TShape.hxx>
#include <gp_Trsf.hxx>

#include "nimbal/kernel.hpp"

namespace nimbal::kernel {

namespace {

// Shapes held so that their TShapes keep their addresses; the oldest go
// first. Few: a held shape is memory a removed one would have freed.
constexpr std::size_t kVouchedKept = 256;

struct Vouched {
  std::mutex mutex;
  // TShape -> the shape it is valid with (null: valid as it is).
  std::unordered_map<const TopoDS_TShape*, TopoDS_Shape> premise;
  std::deque<TopoDS_Shape> held;
};

Vouched& vouched() {
  // Never destroyed: a thread may still check while the process exits.
  static Vouched* v = [] {
    auto* made = new Vouched;
    // A fork while another thread holds the lock would leave it held for
    // ever in the child: the forking thread takes it first.
    ::pthread_atfork([] { vouched().mutex.lock(); }, [] { vouched().mutex.unlock(); },
                     [] { vouched().mutex.unlock(); });
    return made;
  }();
  return *v;
}

// A location that only moves (no scale, no mirror) keeps validity.
bool rigid(const TopoDS_Shape& shape) {
  return std::abs(shape.Location().Transformation().ScaleFactor() - 1.0) <= 1e-12;
}

}  // namespace

void vouch_valid(const TopoDS_Shape& shape, const TopoDS_Shape& premise) {
  if (shape.IsNull() || !rigid(shape)) return;
  Vouched& v = vouched();
  std::lock_guard<std::mutex> lock(v.mutex);
  auto [it, added] = v.premise.emplace(shape.TShape().get(), premise);
  if (!added) {
    // Unconditional validity is never weakened to a premise.
    if (!it->second.IsNull()) it->second = premise;
    return;
  }
  v.held.push_back(shape);
  if (v.held.size() > kVouchedKept) {
    v.premise.erase(v.held.front().TShape().get());
    v.held.pop_front();
  }
}

bool checked_valid(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return false;
  TopoDS_Shape premise;
  bool known = false;
  if (rigid(shape)) {
    Vouched& v = vouched();
    std::lock_guard<std::mutex> lock(v.mutex);
    auto it = v.premise.find(shape.TShape().get());
    if (it != v.premise.end()) {
      known = true;
      premise = it->second;
    }
  }
  if (known) return premise.IsNull() || checked_valid(premise);
  if (!is_valid(shape)) return false;
  vouch_valid(shape);
  return true;
}

}  // namespace nimbal::kernel
