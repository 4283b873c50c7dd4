/*
 * Answers scene and mesh lookups by id in three steps: the small memo, then the hash map, then a
 * fetch and decode whose outcome is stored in both, failures included. The lookup classes at the
 * end only forward to a cache they hold by reference, together with their archive. Entries are
 * keyed by id alone, so one cache must stay with one archive. No lock is taken here, and even a
 * lookup answered by the map writes the memo, so calls on one cache must not overlap.
 */
#include "scenery-bake/object_caches.h"

#include "stavemoor_dat/cursor.h"
#include "stavemoor_scenery_bake/mesh_outline.h"
#include "stavemoor_dat/file_type/gfx_obj.h"
#include "stavemoor_dat/file_type/setup_model.h"

namespace stavemoor::tools {
namespace {

constexpr std::uint32_t kGfxObjKind = 0x01;
constexpr std::uint32_t kSetupModelKind = 0x02;

// Fetches and decodes one record, nothing on any failure.
template <typename Record>
std::optional<Record> fetch_record(const dat::DatDatabase& archive, std::uint32_t id) {
  auto bytes = archive.get_file(id);
  if (!bytes) return std::nullopt;
  dat::Cursor cursor(*bytes);
  auto record = Record::unpack(cursor);
  if (!record) return std::nullopt;
  return std::move(*record);
}

}  // namespace

// The returned reference points into the memo, where another id sharing the slot can overwrite it;
// callers must take what they need before the next lookup.
const std::optional<SceneCache::Entry>& SceneCache::find_or_load(const dat::DatDatabase& archive,
                                                                 std::uint32_t id) {
  if (const std::optional<Entry>* found = recent_.find(id)) return *found;
  auto entry = entries_.find(id);
  if (entry == entries_.end()) {
    // Counts attempts, so a missing record adds one as well.
    ++fetches_;
    std::optional<Entry> loaded;
    if (const auto scene = fetch_record<dat::file_type::Scene>(archive, id))
      loaded = Entry{.first_word = scene->first_word, .objects = objects_.copy(scene->objects)};
    entry = entries_.emplace(id, loaded).first;
  }
  return recent_.remember(id, entry->second);
}

std::optional<dat::file_type::Scene> SceneCache::lookup(const dat::DatDatabase& archive,
                                                        std::uint32_t id) {
  const std::optional<Entry>& entry = find_or_load(archive, id);
  if (!entry) return std::nullopt;
  return dat::file_type::Scene{.first_word = entry->first_word,
                               .objects = {entry->objects.begin(), entry->objects.end()}};
}

std::optional<std::span<const dat::file_type::ObjectDesc>> SceneCache::objects(
    const dat::DatDatabase& archive, std::uint32_t id) {
  const std::optional<Entry>& entry = find_or_load(archive, id);
  if (!entry) return std::nullopt;
  return entry->objects;
}

std::optional<Mesh> gfx_local_mesh(const dat::DatDatabase& archive, std::uint32_t id) {
  const auto gfx_obj = fetch_record<dat::file_type::GfxObj>(archive, id);
  if (!gfx_obj || gfx_obj->vertex_array.vertices.empty()) return std::nullopt;
  Mesh mesh;
  mesh.reserve(gfx_obj->vertex_array.vertices.size());
  // Walk order is unspecified; consumers only take minima and maxima.
  for (const auto& [index, vertex] : gfx_obj->vertex_array.vertices) mesh.push_back(vertex.origin);
  return mesh;
}

// The reference stays good while the map grows, since rehashing an unordered_map does not move its
// elements; Entry::gfx_obj relies on this to point at the mesh instead of copying it.
const std::optional<Mesh>& MeshCache::gfx_mesh(const dat::DatDatabase& archive, std::uint32_t id) {
  auto entry = gfx_meshes_.find(id);
  if (entry == gfx_meshes_.end()) {
    ++fetches_;
    entry = gfx_meshes_.emplace(id, gfx_local_mesh(archive, id)).first;
  }
  return entry->second;
}

std::optional<MeshCache::Entry> MeshCache::load(const dat::DatDatabase& archive, std::uint32_t id) {
  switch (id >> 24) {
    case kGfxObjKind: {
      const std::optional<Mesh>& mesh = gfx_mesh(archive, id);
      if (!mesh) return std::nullopt;
      return Entry{.gfx_obj = &*mesh, .combined = {}, .outline = {}};
    }
    case kSetupModelKind: {
      // Counts the model record only; gfx_mesh counts each part the first time it is loaded. A
      // model with three new parts adds 4, a second model with the same parts adds 1.
      ++fetches_;
      const auto setup = fetch_record<dat::file_type::SetupModel>(archive, id);
      if (!setup) return std::nullopt;
      // Every part sits at the model's origin, unrotated: only the extent matters here.
      Entry entry;
      for (const std::uint32_t part : setup->parts) {
        // A part without a mesh is skipped, and a part listed twice is appended twice: meshes of
        // 8, none and 8 vertices combine to 16.
        if (const std::optional<Mesh>& part_mesh = gfx_mesh(archive, part))
          entry.combined.insert(entry.combined.end(), part_mesh->begin(), part_mesh->end());
      }
      // No parts, or none with a mesh, gives nothing rather than an empty mesh, so has_mesh
      // implies at least one vertex.
      if (entry.combined.empty()) return std::nullopt;
      return entry;
    }
    default:
      return std::nullopt;
  }
}

const MeshCache::Answer& MeshCache::find_or_load(const dat::DatDatabase& archive, std::uint32_t id) {
  if (const Answer* found = recent_.find(id)) return *found;
  auto entry = entries_.find(id);
  if (entry == entries_.end()) {
    std::optional<Entry> loaded = load(archive, id);
    if (loaded) {
      if (const auto outline = scenery_bake::mesh_outline(loaded->vertices()))
        loaded->outline = outlines_.copy(*outline);
    }
    entry = entries_.emplace(id, std::move(loaded)).first;
  }
  Answer answer;
  // The views are taken from the map's entry, not from the local loaded, because a SetupModel's
  // vertices belong to the entry itself and must outlast this call.
  if (const std::optional<Entry>& stored = entry->second) {
    answer.has_mesh = true;
    answer.vertices = stored->vertices();
    if (stored->outline) answer.outline = *stored->outline;
  }
  return recent_.remember(id, answer);
}

std::optional<std::span<const math::Vector3>> MeshCache::lookup(const dat::DatDatabase& archive,
                                                                std::uint32_t id) {
  const Answer& answer = find_or_load(archive, id);
  if (!answer.has_mesh) return std::nullopt;
  return answer.vertices;
}

std::optional<std::span<const math::Vector3>> MeshCache::outline(const dat::DatDatabase& archive,
                                                                 std::uint32_t id) {
  const Answer& answer = find_or_load(archive, id);
  // An id without a mesh also ends here, since its default Answer has an empty outline.
  if (answer.outline.empty()) return std::nullopt;
  return answer.outline;
}

std::optional<std::span<const dat::file_type::ObjectDesc>> CachedSceneLookup::scene_objects(
    std::uint32_t scene_id) {
  return cache_.objects(archive_, scene_id);
}

std::optional<std::span<const math::Vector3>> CachedMeshLookup::mesh(std::uint32_t obj_id) {
  return cache_.lookup(archive_, obj_id);
}

std::optional<std::span<const math::Vector3>> CachedMeshLookup::outline(std::uint32_t obj_id) {
  return cache_.outline(archive_, obj_id);
}

}  // namespace stavemoor::tools
