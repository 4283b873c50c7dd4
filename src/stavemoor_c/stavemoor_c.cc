// The C interface over the baker: baking, explaining, the placement line.
// Every entry point runs its body inside `guarded`, which turns an exception
// into a status and the thread's error text: nothing C++ crosses the boundary.
#include <fmt/format.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "c_support.h"
#include "stavemoor.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/common/error.h"
#include "stavemoor/common/version.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/placement_observer.h"

namespace sb = stavemoor::scenery_bake;

// The record the caller sees is the engine's, field for field, so arrays are
// copied whole.
static_assert(sizeof(stavemoor_placement) == sizeof(sb::Placement));
// Placements cross the interface by memcpy, in hand_out and in stavemoor_format_line, which is
// defined only for trivially copyable types.
static_assert(std::is_trivially_copyable_v<sb::Placement>);
#define STAVEMOOR_SAME_FIELD(f) \
  static_assert(offsetof(stavemoor_placement, f) == offsetof(sb::Placement, f))
// The float runs are pinned at their ends: x at offset 4 and qw at 16 leave exactly the 12 bytes
// that y and z take.
STAVEMOOR_SAME_FIELD(obj_id);
STAVEMOOR_SAME_FIELD(x);
STAVEMOOR_SAME_FIELD(qw);
STAVEMOOR_SAME_FIELD(qz);
STAVEMOOR_SAME_FIELD(scale);
STAVEMOOR_SAME_FIELD(source_cell_x);
STAVEMOOR_SAME_FIELD(source_obj_idx);
#undef STAVEMOOR_SAME_FIELD
// Strictly greater, so the local line buffer in stavemoor_format_line keeps a byte to spare for
// the NUL.
static_assert(STAVEMOOR_LINE_CAPACITY > stavemoor::baker::kMaxPlacementLine);
// The fates are converted by plain casts. A fate added to one side only moves its last value and
// stops the build here.
static_assert(static_cast<int>(sb::VertexFate::kVisited) == STAVEMOOR_VERTEX_VISITED);
static_assert(static_cast<int>(sb::ObjectFate::kPlaced) == STAVEMOOR_CANDIDATE_PLACED);

// Opaque to C callers, who see only the forward declaration. It holds the baker by value, so
// deleting the handle destroys the baker.
struct stavemoor_baker {
  stavemoor::baker::Baker baker;
};

namespace {

using namespace stavemoor::c_interface;

// Hands the engine's reports to the caller's callbacks until one asks to stop.
class CallbackObserver final : public sb::PlacementObserver {
 public:
  CallbackObserver(stavemoor_vertex_fn on_vertex, stavemoor_candidate_fn on_candidate, void* user)
      : on_vertex_(on_vertex), on_candidate_(on_candidate), user_(user) {}

  void vertex(const sb::VertexReport& r) override {
    // Kept before the early return, because candidate reports take their Scene from here even when
    // there is no vertex callback. This relies on a vertex being reported before its candidates.
    scene_id_ = r.scene_id;
    // These methods return nothing to the engine, so a stop does not cut its walk short; it only
    // keeps later reports from both callbacks.
    if (stopped_ || on_vertex_ == nullptr) return;
    // Lives on the stack for this one call, so the callback must copy what it wants to keep.
    const stavemoor_vertex_report out{
        .x = r.x,
        .y = r.y,
        .terrain = r.terrain,
        .terrain_type = r.terrain_type,
        .slot = r.slot,
        .scene_type = r.scene_type,
        .scene_id = r.scene_id,
        .object_count = r.object_count,
        .fate = static_cast<stavemoor_vertex_fate>(r.fate),
    };
    stopped_ = on_vertex_(user_, &out) != 0;
  }

  void candidate(const sb::CandidateReport& c) override {
    if (stopped_ || on_candidate_ == nullptr) return;
    // Every value is copied whatever the fate; the fate tells the caller which of them were
    // computed.
    const stavemoor_candidate_report out{
        .vertex_x = c.vertex_x,
        .vertex_y = c.vertex_y,
        .scene_id = scene_id_,
        .object_index = c.object_index,
        .obj_id = c.obj_id,
        .fate = static_cast<stavemoor_candidate_fate>(c.fate),
        .frequency = c.frequency,
        .freq_noise = c.freq_noise,
        .x = c.x,
        .y = c.y,
        .cell_x = c.cell_x,
        .cell_y = c.cell_y,
        .slope = c.slope,
        .min_slope = c.min_slope,
        .max_slope = c.max_slope,
        .angle = c.angle,
        .scale = c.scale,
        .rect_min_x = c.rect.min_x,
        .rect_min_y = c.rect.min_y,
        .rect_max_x = c.rect.max_x,
        .rect_max_y = c.rect.max_y,
        .index = c.index,
        .z = c.z,
        .qw = c.qw,
        .qz = c.qz,
    };
    stopped_ = on_candidate_(user_, &out) != 0;
  }

  bool stopped() const { return stopped_; }

 private:
  stavemoor_vertex_fn on_vertex_;
  stavemoor_candidate_fn on_candidate_;
  void* user_;
  // The Scene of the vertex last reported.
  std::uint32_t scene_id_ = 0;
  bool stopped_ = false;
};

// Fate names live in static storage: string_views of literals. The caller's
// int is checked before it becomes the engine's one-byte enum, which would
// wrap 256 to the first fate.
template <typename Fate>
const char* fate_name(int value, int last) {
  // `last` is itself a valid fate. For vertices it is 7, so 7 has a name while 8 and -1 give NULL.
  if (value < 0 || value > last) return nullptr;
  return to_string(static_cast<Fate>(value)).data();
}

}  // namespace

extern "C" {

// project_version() views a string literal, so its data ends in a NUL.
const char* stavemoor_version(void) { return stavemoor::project_version().data(); }

const char* stavemoor_status_name(stavemoor_status status) { return status_name(status); }

stavemoor_status stavemoor_mode_from_name(const char* name, stavemoor_mode* mode) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (name == nullptr) return null_argument(fn, "name");
    if (mode == nullptr) return null_argument(fn, "mode");
    // The name must be known to be non-null by now, since it is read as a C string. `*mode` is
    // written only once parsing has succeeded.
    const auto parsed = sb::parse_mode_name(name);
    if (!parsed) return fail_argument(parsed.error());
    *mode = *parsed == sb::BakeMode::kStrict ? STAVEMOOR_MODE_STRICT : STAVEMOOR_MODE_ACE_COMPAT;
    return STAVEMOOR_OK;
  });
}

const char* stavemoor_mode_name(stavemoor_mode mode) {
  const auto known = to_mode(mode);
  return known ? sb::to_string(*known).data() : nullptr;
}

size_t stavemoor_format_line(const stavemoor_placement* placement, char* buffer, size_t size) {
  // A null buffer of size 0 is a valid way to ask for the length alone.
  if (placement == nullptr || (buffer == nullptr && size != 0)) return 0;
  sb::Placement p;
  // The line writer takes the engine's type. Copying bytes keeps each float bit for bit, and the
  // layout asserts above make it valid.
  std::memcpy(static_cast<void*>(&p), placement, sizeof p);
  char line[STAVEMOOR_LINE_CAPACITY];
  // The writer returns the position just past the last character it wrote, so the difference is
  // the length.
  const auto length =
      static_cast<std::size_t>(stavemoor::baker::put_placement_line(line, p) - line);
  // The NUL needs a byte of its own: a line of 80 characters fits in 81 bytes, while a size of 80
  // returns 80 and leaves the buffer untouched. Unlike snprintf, no truncated line is written.
  if (length < size) {
    std::memcpy(buffer, line, length);
    buffer[length] = '\0';
  }
  return length;
}

stavemoor_status stavemoor_baker_open(const char* dat_dir, uint32_t region_id,
                                      stavemoor_baker** baker) {
  // Done before any check, so a caller that ignores the status still holds NULL and can pass it to
  // stavemoor_baker_close.
  if (baker != nullptr) *baker = nullptr;
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (dat_dir == nullptr) return null_argument(fn, "dat_dir");
    if (baker == nullptr) return null_argument(fn, "baker");
    // Tested apart from opening so that a refused path answers STAVEMOOR_INVALID_ARGUMENT;
    // failures of the opening itself take the status of their kind.
    if (auto refused = stavemoor::baker::check_dat_dir(dat_dir); !refused)
      return fail_argument(fmt::format("{}: {}", fn, refused.error().message()));
    auto opened = stavemoor::baker::Baker::open(dat_dir, region_id);
    if (!opened) return fail(opened.error());
    *baker = new stavemoor_baker{std::move(*opened)};
    return STAVEMOOR_OK;
  });
}

// Pairs with the `new` in stavemoor_baker_open; deleting NULL does nothing.
void stavemoor_baker_close(stavemoor_baker* baker) { delete baker; }

stavemoor_status stavemoor_bake(stavemoor_baker* baker, uint16_t landblock, stavemoor_mode mode,
                                stavemoor_placement** placements, size_t* count) {
  // Each out-pointer is cleared on its own, so when one is NULL the other is still reset. hand_out
  // relies on this for an empty bake.
  if (placements != nullptr) *placements = nullptr;
  if (count != nullptr) *count = 0;
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (baker == nullptr) return null_argument(fn, "baker");
    if (placements == nullptr) return null_argument(fn, "placements");
    if (count == nullptr) return null_argument(fn, "count");
    const auto bake_mode = to_mode(mode);
    if (!bake_mode) return bad_mode(fn, mode);
    auto baked = baker->baker.bake(landblock, *bake_mode);
    if (!baked) return fail(baked.error());
    // The result has two layers: the outer one holds a failure, the inner one is empty when there
    // is no terrain. A landblock with terrain but no placements passes both and answers
    // STAVEMOOR_OK with NULL and 0.
    if (!*baked) return STAVEMOOR_NO_TERRAIN;
    return hand_out((*baked)->placements, placements, count);
  });
}

// Must stay std::free, to match the std::malloc in hand_out.
void stavemoor_placements_free(stavemoor_placement* placements) { std::free(placements); }

const char* stavemoor_vertex_fate_name(stavemoor_vertex_fate fate) {
  return fate_name<sb::VertexFate>(static_cast<int>(fate), STAVEMOOR_VERTEX_VISITED);
}

const char* stavemoor_candidate_fate_name(stavemoor_candidate_fate fate) {
  return fate_name<sb::ObjectFate>(static_cast<int>(fate), STAVEMOOR_CANDIDATE_PLACED);
}

stavemoor_status stavemoor_explain(stavemoor_baker* baker, uint16_t landblock, stavemoor_mode mode,
                                   stavemoor_vertex_fn on_vertex,
                                   stavemoor_candidate_fn on_candidate, void* user) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (baker == nullptr) return null_argument(fn, "baker");
    const auto bake_mode = to_mode(mode);
    if (!bake_mode) return bad_mode(fn, mode);
    // Loading and placing are separate steps here, since the observer is handed to the placing. A
    // load failure or missing terrain therefore returns before any callback has run.
    auto inputs = baker->baker.load_landblock(landblock);
    if (!inputs) return fail(inputs.error());
    if (!*inputs) return STAVEMOOR_NO_TERRAIN;
    CallbackObserver observer(on_vertex, on_candidate, user);
    // The placements themselves are dropped; the caller gets only the reports made along the way.
    auto placed = baker->baker.place(**inputs, *bake_mode, &observer);
    // Tested before the stop flag, so an engine failure is reported even if a callback had already
    // asked to stop.
    if (!placed) return fail(placed.error());
    return observer.stopped() ? STAVEMOOR_STOPPED : STAVEMOOR_OK;
  });
}

}  // extern "C"
