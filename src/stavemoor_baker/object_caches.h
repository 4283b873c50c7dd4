// Run-wide caches of decoded Scenes and object meshes over the portal archive.
// Every record is fetched and decoded at most once per run: failures are
// remembered as "nothing" exactly like successes, and nothing here fails or logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arena.h"
#include "chain_table.h"
#include "id_table.h"
#include "stavemoor/common/math.h"
#include "stavemoor/dat/dat_database.h"
#include "stavemoor/dat/file_type/scene.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::baker {

// Vertex positions in the object's own coordinates; never empty when present.
using Mesh = std::vector<math::Vector3>;

class SceneCache {
 public:
  // A copy of the cached Scene, or nothing when the record is missing or undecodable.
  [[nodiscard]] std::optional<dat::file_type::Scene> lookup(const dat::DatDatabase& archive,
                                                            std::uint32_t id);

  // The cached Scene's objects as the engine reads them, or nothing. Entries
  // are never replaced or removed, so the view stays valid for the life of the cache.
  [[nodiscard]] std::optional<std::span<const scenery_bake::SceneObject>> objects(
      const dat::DatDatabase& archive, std::uint32_t id);

  // How many records this cache has read from an archive.
  std::uint64_t fetches() const { return fetches_; }
  // The first read the system failed (not a missing or damaged record). Its
  // record was answered as nothing, so no answer is to be trusted once set.
  const std::optional<dat::DatError>& system_failure() const { return system_failure_; }

 private:
  struct Entry {
    std::uint32_t first_word = 0;
    std::span<const dat::file_type::ObjectDesc> records;  // in records_
    std::span<const scenery_bake::SceneObject> objects;   // in objects_, one per record
  };
  const std::optional<Entry>& find_or_load(const dat::DatDatabase& archive, std::uint32_t id);

  Arena<dat::file_type::ObjectDesc> records_;
  Arena<scenery_bake::SceneObject> objects_;
  IdTable<std::optional<Entry>> answers_;
  ChainTable<std::optional<Entry>> by_chain_;
  std::uint64_t fetches_ = 0;
  std::optional<dat::DatError> system_failure_;
};

// The origins of a GfxObj's vertex table (in the table's walk order), or
// nothing when the record is missing, undecodable or has no vertices; a read
// the system failed is also kept in `system_failure` unless one is. Uncached.
[[nodiscard]] std::optional<Mesh> gfx_local_mesh(
    const dat::DatDatabase& archive, std::uint32_t id,
    std::optional<dat::DatError>* system_failure = nullptr);

class MeshCache {
 public:
  // By the id's top byte: 0x01 a GfxObj's vertices, 0x02 the concatenated
  // meshes of a SetupModel's distinct parts (their frames not applied; a part
  // listed again adds nothing to an extent), anything else nothing without
  // touching the archive. The view is valid until the next lookup.
  [[nodiscard]] std::optional<std::span<const math::Vector3>> lookup(
      const dat::DatDatabase& archive, std::uint32_t id);
  // The mesh with its outline (stavemoor_scenery_bake/mesh_outline.h),
  // computed once with the mesh, as the placement engine reads it; nothing
  // when there is no mesh. Valid until the next lookup.
  [[nodiscard]] std::optional<scenery_bake::MeshView> view(const dat::DatDatabase& archive,
                                                           std::uint32_t id);

  // How many records (models and their parts) this cache has read from an archive.
  std::uint64_t fetches() const { return fetches_; }
  // The first read the system failed (not a missing or damaged record). Its
  // record was answered as nothing, so no answer is to be trusted once set.
  const std::optional<dat::DatError>& system_failure() const { return system_failure_; }

 private:
  // What a lookup of one id answers, stored as handed out; empty vertices
  // stand for "no mesh" (a mesh never is empty).
  using Answer = scenery_bake::MeshView;
  // One GfxObj's vertices and outline, decoded once whether it is placed
  // itself or is a part of any number of SetupModels.
  [[nodiscard]] const Answer& gfx_answer(const dat::DatDatabase& archive, std::uint32_t id);
  [[nodiscard]] Answer setup_answer(const dat::DatDatabase& archive, std::uint32_t id);
  const Answer& find_or_load(const dat::DatDatabase& archive, std::uint32_t id);

  Arena<math::Vector3> vertices_;  // GfxObj meshes and SetupModels' combined meshes
  Arena<math::Vector3> outlines_;  // apart, so that the ones in use share fewer lines
  IdTable<Answer> gfx_answers_;
  IdTable<Answer> answers_;
  ChainTable<Answer> gfx_by_chain_;
  ChainTable<Answer> setups_by_chain_;
  std::uint64_t fetches_ = 0;
  std::optional<dat::DatError> system_failure_;
};

// The engine's scene lookup over a SceneCache and the portal archive.
class CachedSceneLookup final : public scenery_bake::SceneLookup {
 public:
  CachedSceneLookup(SceneCache& cache, const dat::DatDatabase& archive)
      : cache_(cache), archive_(archive) {}
  [[nodiscard]] std::optional<std::span<const scenery_bake::SceneObject>> scene_objects(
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
  [[nodiscard]] std::optional<scenery_bake::MeshView> mesh(std::uint32_t obj_id) override;

 private:
  MeshCache& cache_;
  const dat::DatDatabase& archive_;
};

}  // namespace stavemoor::baker
