// The C interface over the baker and the bake directory. Every entry point
// runs its body inside `guarded`, which turns an exception into a status and
// the thread's error text: nothing C++ crosses the boundary.
#include "stavemoor.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "scenery-bake/error_report.h"
#include "stavemoor-cli/bake_dir.h"
#include "stavemoor-cli/verify.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/common/error.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/placement_observer.h"

namespace sb = stavemoor::scenery_bake;

// The record the caller sees is the engine's, field for field, so arrays are
// copied whole.
static_assert(sizeof(stavemoor_placement) == sizeof(sb::Placement));
static_assert(std::is_trivially_copyable_v<sb::Placement>);
#define STAVEMOOR_SAME_FIELD(f) \
  static_assert(offsetof(stavemoor_placement, f) == offsetof(sb::Placement, f))
STAVEMOOR_SAME_FIELD(obj_id);
STAVEMOOR_SAME_FIELD(x);
STAVEMOOR_SAME_FIELD(qw);
STAVEMOOR_SAME_FIELD(qz);
STAVEMOOR_SAME_FIELD(scale);
STAVEMOOR_SAME_FIELD(source_cell_x);
STAVEMOOR_SAME_FIELD(source_obj_idx);
#undef STAVEMOOR_SAME_FIELD
static_assert(STAVEMOOR_LINE_CAPACITY > stavemoor::baker::kMaxPlacementLine);
static_assert(static_cast<int>(sb::VertexFate::kVisited) == STAVEMOOR_VERTEX_VISITED);
static_assert(static_cast<int>(sb::ObjectFate::kPlaced) == STAVEMOOR_CANDIDATE_PLACED);

struct stavemoor_baker {
  stavemoor::baker::Baker baker;
};

struct stavemoor_bake_dir {
  std::string path;
  std::vector<std::uint16_t> landblocks;
};

namespace {

using stavemoor::Error;

// The calling thread's last failure. When even recording it runs out of
// memory, `oom` makes the text a fixed one.
struct LastError {
  std::string report;
  std::vector<std::string> chain;
  bool oom = false;
};
thread_local LastError t_last_error;

constexpr const char* kOutOfMemory = "Error: out of memory";

stavemoor_status fail(const Error& error, stavemoor_status status = STAVEMOOR_ERROR) {
  LastError& last = t_last_error;
  try {
    last.report = stavemoor::tools::render_error_report(error);
    if (!last.report.empty() && last.report.back() == '\n') last.report.pop_back();
    last.chain = error.chain();
    last.oom = false;
  } catch (...) {
    last.oom = true;
  }
  return status;
}

stavemoor_status fail_argument(std::string text) {
  return fail(Error(std::move(text)), STAVEMOOR_INVALID_ARGUMENT);
}

// Runs `body`, which answers a status; an exception escaping it becomes one.
template <typename Body>
stavemoor_status guarded(const char* function, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    t_last_error.oom = true;
    return STAVEMOOR_OUT_OF_MEMORY;
  } catch (const std::exception& e) {
    try {
      return fail(Error(e.what()).context(fmt::format("{}: internal error", function)));
    } catch (...) {
      t_last_error.oom = true;
      return STAVEMOOR_OUT_OF_MEMORY;
    }
  } catch (...) {
    try {
      return fail(Error(fmt::format("{}: internal error", function)));
    } catch (...) {
      t_last_error.oom = true;
      return STAVEMOOR_OUT_OF_MEMORY;
    }
  }
}

std::optional<sb::BakeMode> to_mode(stavemoor_mode mode) {
  switch (mode) {
    case STAVEMOOR_MODE_ACE_COMPAT:
      return sb::BakeMode::kAceCompat;
    case STAVEMOOR_MODE_STRICT:
      return sb::BakeMode::kStrict;
  }
  return std::nullopt;
}

stavemoor_status bad_mode(const char* function, stavemoor_mode mode) {
  return fail_argument(fmt::format("{}: {} is not a bake mode", function, static_cast<int>(mode)));
}

stavemoor_status null_argument(const char* function, const char* argument) {
  return fail_argument(fmt::format("{}: `{}` is NULL", function, argument));
}

// The placements as a malloc'd array the caller frees (NULL when empty).
stavemoor_status hand_out(const std::vector<sb::Placement>& from, stavemoor_placement** placements,
                          std::size_t* count) {
  if (from.empty()) return STAVEMOOR_OK;
  auto* array = static_cast<stavemoor_placement*>(std::malloc(from.size() * sizeof(stavemoor_placement)));
  if (array == nullptr) {
    t_last_error.oom = true;
    return STAVEMOOR_OUT_OF_MEMORY;
  }
  std::memcpy(array, from.data(), from.size() * sizeof(stavemoor_placement));
  *placements = array;
  *count = from.size();
  return STAVEMOOR_OK;
}

// Hands the engine's reports to the caller's callbacks until one asks to stop.
class CallbackObserver final : public sb::PlacementObserver {
 public:
  CallbackObserver(stavemoor_vertex_fn on_vertex, stavemoor_candidate_fn on_candidate, void* user)
      : on_vertex_(on_vertex), on_candidate_(on_candidate), user_(user) {}

  void vertex(const sb::VertexReport& r) override {
    scene_id_ = r.scene_id;
    if (stopped_ || on_vertex_ == nullptr) return;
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
  std::uint32_t scene_id_ = 0;
  bool stopped_ = false;
};

// Fate names live in static storage: string_views of literals.
template <typename Fate>
const char* fate_name(Fate fate, int last) {
  const int value = static_cast<int>(fate);
  if (value < 0 || value > last) return nullptr;
  return to_string(fate).data();
}

}  // namespace

extern "C" {

const char* stavemoor_version(void) { return STAVEMOOR_VERSION; }

const char* stavemoor_last_error(void) {
  const LastError& last = t_last_error;
  return last.oom ? kOutOfMemory : last.report.c_str();
}

size_t stavemoor_last_error_depth(void) {
  const LastError& last = t_last_error;
  return last.oom ? 1 : last.chain.size();
}

const char* stavemoor_last_error_at(size_t index) {
  const LastError& last = t_last_error;
  if (last.oom) return index == 0 ? kOutOfMemory + std::strlen("Error: ") : nullptr;
  return index < last.chain.size() ? last.chain[index].c_str() : nullptr;
}

stavemoor_status stavemoor_mode_from_name(const char* name, stavemoor_mode* mode) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (name == nullptr) return null_argument(fn, "name");
    if (mode == nullptr) return null_argument(fn, "mode");
    const auto parsed = sb::parse_bake_mode(name);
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
  if (placement == nullptr || (buffer == nullptr && size != 0)) return 0;
  sb::Placement p;
  std::memcpy(static_cast<void*>(&p), placement, sizeof p);
  char line[STAVEMOOR_LINE_CAPACITY];
  const auto length = static_cast<std::size_t>(stavemoor::baker::put_placement_line(line, p) - line);
  if (length < size) {
    std::memcpy(buffer, line, length);
    buffer[length] = '\0';
  }
  return length;
}

stavemoor_status stavemoor_baker_open(const char* dat_dir, uint32_t region_id,
                                      stavemoor_baker** baker) {
  if (baker != nullptr) *baker = nullptr;
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (dat_dir == nullptr) return null_argument(fn, "dat_dir");
    if (baker == nullptr) return null_argument(fn, "baker");
    auto opened = stavemoor::baker::Baker::open(dat_dir, region_id);
    if (!opened) return fail(opened.error());
    *baker = new stavemoor_baker{std::move(*opened)};
    return STAVEMOOR_OK;
  });
}

void stavemoor_baker_close(stavemoor_baker* baker) { delete baker; }

stavemoor_status stavemoor_bake(stavemoor_baker* baker, uint16_t landblock, stavemoor_mode mode,
                                stavemoor_placement** placements, size_t* count) {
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
    if (!*baked) return STAVEMOOR_NO_TERRAIN;
    return hand_out((*baked)->placements, placements, count);
  });
}

void stavemoor_placements_free(stavemoor_placement* placements) { std::free(placements); }

const char* stavemoor_vertex_fate_name(stavemoor_vertex_fate fate) {
  return fate_name(static_cast<sb::VertexFate>(fate), STAVEMOOR_VERTEX_VISITED);
}

const char* stavemoor_candidate_fate_name(stavemoor_candidate_fate fate) {
  return fate_name(static_cast<sb::ObjectFate>(fate), STAVEMOOR_CANDIDATE_PLACED);
}

stavemoor_status stavemoor_explain(stavemoor_baker* baker, uint16_t landblock, stavemoor_mode mode,
                                   stavemoor_vertex_fn on_vertex,
                                   stavemoor_candidate_fn on_candidate, void* user) {
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (baker == nullptr) return null_argument(fn, "baker");
    const auto bake_mode = to_mode(mode);
    if (!bake_mode) return bad_mode(fn, mode);
    auto inputs = baker->baker.load_landblock(landblock);
    if (!inputs) return fail(inputs.error());
    if (!*inputs) return STAVEMOOR_NO_TERRAIN;
    CallbackObserver observer(on_vertex, on_candidate, user);
    auto placed = baker->baker.place(**inputs, *bake_mode, &observer);
    if (!placed) return fail(placed.error());
    return observer.stopped() ? STAVEMOOR_STOPPED : STAVEMOOR_OK;
  });
}

stavemoor_status stavemoor_bake_dir_open(const char* path, stavemoor_bake_dir** dir) {
  if (dir != nullptr) *dir = nullptr;
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (path == nullptr) return null_argument(fn, "path");
    if (dir == nullptr) return null_argument(fn, "dir");
    auto landblocks = stavemoor::tools::bake_dir_landblocks(path);
    if (!landblocks) return fail(landblocks.error());
    *dir = new stavemoor_bake_dir{path, std::move(*landblocks)};
    return STAVEMOOR_OK;
  });
}

void stavemoor_bake_dir_close(stavemoor_bake_dir* dir) { delete dir; }

stavemoor_status stavemoor_bake_dir_landblocks(const stavemoor_bake_dir* dir,
                                               const uint16_t** landblocks, size_t* count) {
  if (landblocks != nullptr) *landblocks = nullptr;
  if (count != nullptr) *count = 0;
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (dir == nullptr) return null_argument(fn, "dir");
    if (landblocks == nullptr) return null_argument(fn, "landblocks");
    if (count == nullptr) return null_argument(fn, "count");
    *landblocks = dir->landblocks.data();
    *count = dir->landblocks.size();
    return STAVEMOOR_OK;
  });
}

stavemoor_status stavemoor_bake_dir_read(stavemoor_bake_dir* dir, uint16_t landblock,
                                         stavemoor_placement** placements, size_t* count) {
  if (placements != nullptr) *placements = nullptr;
  if (count != nullptr) *count = 0;
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (dir == nullptr) return null_argument(fn, "dir");
    if (placements == nullptr) return null_argument(fn, "placements");
    if (count == nullptr) return null_argument(fn, "count");
    auto read = stavemoor::tools::read_bake_file(dir->path, landblock);
    if (!read) return fail(read.error());
    if (!*read) return STAVEMOOR_NOT_FOUND;
    return hand_out(**read, placements, count);
  });
}

stavemoor_status stavemoor_bake_dir_verify(const stavemoor_bake_dir* dir, const char* dat_dir,
                                           int replay, unsigned jobs,
                                           stavemoor_problem_fn on_problem, void* user,
                                           size_t* problems) {
  if (problems != nullptr) *problems = 0;
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (dir == nullptr) return null_argument(fn, "dir");
    if (replay != 0 && dat_dir == nullptr)
      return fail_argument(fmt::format("{}: replay needs the archives (`dat_dir` is NULL)", fn));
    stavemoor::tools::VerifyOptions options;
    options.out_dir = dir->path;
    if (dat_dir != nullptr) options.dat_dir = dat_dir;
    options.replay = replay != 0;
    options.jobs = jobs == 0 ? 1 : jobs;
    auto report = stavemoor::tools::verify_bake_dir(options);
    if (!report) return fail(report.error());
    if (problems != nullptr) *problems = report->problems.size();
    if (on_problem != nullptr) {
      for (const auto& problem : report->problems)
        if (on_problem(user, problem.file.c_str(), problem.what.c_str()) != 0) return STAVEMOOR_STOPPED;
    }
    return STAVEMOOR_OK;
  });
}

}  // extern "C"
