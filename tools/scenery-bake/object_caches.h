// Run-wide caches of decoded Scenes and object meshes over the portal archive.
// Every record is fetched and decoded at most once per run: failures are
// remembered as "nothing" exactly like successes, and nothing here fails or logs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "stavemoor_common/math.h"
#include "stavemoor_dat/dat_database.h"
#include "stavemoor_dat/file_type/scene.h"
#include "scenery-bake/arena.h"
#include "stavemoor_scenery_bake/placement.h"

namespace stavemoor::tools {

// Vertex positions in the object's own coordinates; never empty when present.
using Mesh = std::vector<math::Vector3>;

// A direct-mapped memo of recent answers in front of a cache's hash map. A
// whole-world bake asks for the same few thousand ids millions of times; a
// hit here is one compare on a small array, without touching the scattered
// map nodes. Answers are kept by value (views and pointers into map values,
// which never move).
template <typename Value>
class IdMemo {
 public:
  const Value* find(std::uint32_t id) const {
    const Slot& slot = slots_[index(id)];
    return slot.filled && slot.id == id ? &slot.value : nullptr;
  }
  const Value& remember(std::uint32_t id, Value value) {
    Slot& slot = slots_[index(id)];
    slot = {id, true, value};
    return slot.value;
  }

 private:
  static constexpr unsigned kBits = 12;
  static std::size_t index(std::uint32_t id) { return (id * 0x9E3779B1u) >> (32 - kBits); }
  struct Slot {
    std::uint32_t id = 0;
    bool filled = false;
    Value value{};
  };
  std::array<Slot, std::size_t{1} << kBits> slots_{};
};

class SceneCache {
 public:
  // A copy of the cached Scene, or nothing when the record is missing or undecodable.
  std::optional<dat::file_type::Scene> lookup(const dat::DatDatabase& archive, std::uint32_t id);

  // The cached Scene's objects, or nothing. Entries are never replaced or
  // removed, so the view stays valid for the life of the cache.
  std::optional<std::span<const dat::file_type::ObjectDesc>> objects(
      const dat::DatDatabase& archive, std::uint32_t id);

  // How many records this cache has read from an archive.
  std::uint64_t fetches() const { return fetches_; }

 private:
  struct Entry {
    std::uint32_t first_word = 0;
    std::span<const dat::file_type::ObjectDesc> objects;  // in objects_
  };
  const std::optional<Entry>& find_or_load(const dat::DatDatabase& archive, std::uint32_t id);

  std::unordered_map<std::uint32_t, std::optional<Entry>> entries_;  // values never move
  Arena<dat::file_type::ObjectDesc> objects_;
  IdMemo<std::optional<Entry>> recent_;
  std::uint64_t fetches_ = 0;
};

// The origins of a GfxObj's vertex table (in the table's walk order), or
// nothing when the record is missing, undecodable or has no vertices. Uncached.
std::optional<Mesh> gfx_local_mesh(const dat::DatDatabase& archive, std::uint32_t id);

class MeshCache {
 public:
  // By the id's top byte: 0x01 a GfxObj's vertices, 0x02 the concatenated
  // meshes of a SetupModel's parts (their frames not applied), anything else
  // nothing without touching the archive. The view is valid until the next lookup.
  std::optional<std::span<const math::Vector3>> lookup(const dat::DatDatabase& archive,
                                                       std::uint32_t id);
  // The mesh's outline (stavemoor_scenery_bake/mesh_outline.h), computed once
  // with the mesh; nothing when there is no mesh or it has no outline. Entries
  // are never moved, so this leaves a view from lookup() of the same id valid.
  std::optional<std::span<const math::Vector3>> outline(const dat::DatDatabase& archive,
                                                        std::uint32_t id);

  // How many records (models and their parts) this cache has read from an archive.
  std::uint64_t fetches() const { return fetches_; }

 private:
  // What a lookup of one id answers.
  struct Answer {
    bool has_mesh = false;
    std::span<const math::Vector3> vertices;
    std::span<const math::Vector3> outline;  // empty: there is none
  };
  struct Entry {
    const Mesh* gfx_obj = nullptr;  // a GfxObj's own mesh, kept in gfx_meshes_
    Mesh combined;                  // a SetupModel's parts, concatenated
    std::optional<std::span<const math::Vector3>> outline;  // in outlines_
    std::span<const math::Vector3> vertices() const {
      return gfx_obj != nullptr ? std::span<const math::Vector3>(*gfx_obj) : combined;
    }
  };
  // The vertices of one GfxObj, decoded once whether it is placed itself or
  // is a part of any number of SetupModels.
  const std::optional<Mesh>& gfx_mesh(const dat::DatDatabase& archive, std::uint32_t id);
  std::optional<Entry> load(const dat::DatDatabase& archive, std::uint32_t id);
  const Answer& find_or_load(const dat::DatDatabase& archive, std::uint32_t id);

  std::unordered_map<std::uint32_t, std::optional<Mesh>> gfx_meshes_;  // values never move
  std::unordered_map<std::uint32_t, std::optional<Entry>> entries_;
  Arena<math::Vector3> outlines_;
  IdMemo<Answer> recent_;
  std::uint64_t fetches_ = 0;
};

// The engine's scene lookup over a SceneCache and the portal archive.
class CachedSceneLookup final : public scenery_bake::SceneLookup {
 public:
  CachedSceneLookup(SceneCache& cache, const dat::DatDatabase& archive)
      : cache_(cache), archive_(archive) {}
  std::optional<std::span<const dat::file_type::ObjectDesc>> scene_objects(
      std::uint32_t scene_id) override;

 private:
  SceneCache& cache_;
  const dat::DatDatabase& archive_;
};

// The engine's mesh lookup over a MeshCache and the portal archive.
class CachedMeshLookup final : public scenery_bake::MeshLookup {
 public:
  CachedMeshLookup(MeshCache& cache, const dat::DatDatabase& archive)
      : cache_(cache), archive_(archive) {}
  std::optional<std::span<const math::Vector3>> mesh(std::uint32_t obj_id) override;
  std::optional<std::span<const math::Vector3>> outline(std::uint32_t obj_id) override;

 private:
  MeshCache& cache_;
  const dat::DatDatabase& archive_;
};

}  // namespace stavemoor::tools
