#include "stavemoor_baker/object_caches.h"

#include "stavemoor/baker/engine_inputs.h"
#include "stavemoor/scenery_bake/mesh_outline.h"
#include "stavemoor/dat/file_type/gfx_obj.h"
#include "stavemoor/dat/file_type/setup_model.h"

namespace stavemoor::baker {
namespace {

constexpr std::uint32_t kGfxObjKind = 0x01;
constexpr std::uint32_t kSetupModelKind = 0x02;

// Fetches and decodes one record, nothing on any failure.
template <typename Record>
std::optional<Record> fetch_record(const dat::DatDatabase& archive, std::uint32_t id) {
  auto bytes = archive.get_file(id);
  if (!bytes) return std::nullopt;
  auto record = Record::unpack(*bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

}  // namespace

const std::optional<SceneCache::Entry>& SceneCache::find_or_load(const dat::DatDatabase& archive,
                                                                 std::uint32_t id) {
  if (const std::optional<Entry>* found = answers_.find(id)) return *found;
  ++fetches_;
  std::optional<Entry> loaded;
  if (const auto scene = fetch_record<dat::file_type::Scene>(archive, id)) {
    std::vector<scenery_bake::SceneObject> objects;
    objects.reserve(scene->objects.size());
    for (const auto& desc : scene->objects) objects.push_back(scene_object(desc));
    loaded = Entry{.first_word = scene->first_word,
                   .records = records_.copy(scene->objects),
                   .objects = objects_.copy(objects)};
  }
  return answers_.insert(id, loaded);
}

std::optional<dat::file_type::Scene> SceneCache::lookup(const dat::DatDatabase& archive,
                                                        std::uint32_t id) {
  const std::optional<Entry>& entry = find_or_load(archive, id);
  if (!entry) return std::nullopt;
  return dat::file_type::Scene{.first_word = entry->first_word,
                               .objects = {entry->records.begin(), entry->records.end()}};
}

std::optional<std::span<const scenery_bake::SceneObject>> SceneCache::objects(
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

std::optional<MeshCache::Vertices> MeshCache::gfx_mesh(const dat::DatDatabase& archive,
                                                      std::uint32_t id) {
  if (const std::optional<Vertices>* found = gfx_meshes_.find(id)) return *found;
  ++fetches_;
  std::optional<Vertices> vertices;
  if (const std::optional<Mesh> mesh = gfx_local_mesh(archive, id)) vertices = vertices_.copy(*mesh);
  return gfx_meshes_.insert(id, vertices);
}

std::optional<MeshCache::Vertices> MeshCache::load(const dat::DatDatabase& archive,
                                                   std::uint32_t id) {
  switch (id >> 24) {
    case kGfxObjKind:
      return gfx_mesh(archive, id);
    case kSetupModelKind: {
      ++fetches_;
      const auto setup = fetch_record<dat::file_type::SetupModel>(archive, id);
      if (!setup) return std::nullopt;
      // Every part sits at the model's origin, unrotated: only the extent matters here.
      Mesh combined;
      for (const std::uint32_t part : setup->parts) {
        if (const std::optional<Vertices> part_mesh = gfx_mesh(archive, part))
          combined.insert(combined.end(), part_mesh->begin(), part_mesh->end());
      }
      if (combined.empty()) return std::nullopt;
      return vertices_.copy(combined);
    }
    default:
      return std::nullopt;
  }
}

const MeshCache::Answer& MeshCache::find_or_load(const dat::DatDatabase& archive, std::uint32_t id) {
  if (const Answer* found = answers_.find(id)) return *found;
  Answer answer;
  if (const std::optional<Vertices> vertices = load(archive, id)) {
    answer.vertices = *vertices;
    if (const auto outline = scenery_bake::mesh_outline(*vertices))
      answer.outline = outlines_.copy(*outline);
  }
  return answers_.insert(id, answer);
}

std::optional<std::span<const math::Vector3>> MeshCache::lookup(const dat::DatDatabase& archive,
                                                                std::uint32_t id) {
  const Answer& answer = find_or_load(archive, id);
  if (answer.vertices.empty()) return std::nullopt;
  return answer.vertices;
}

std::optional<scenery_bake::MeshView> MeshCache::view(const dat::DatDatabase& archive,
                                                      std::uint32_t id) {
  const Answer& answer = find_or_load(archive, id);
  if (answer.vertices.empty()) return std::nullopt;
  return answer;
}

std::optional<std::span<const scenery_bake::SceneObject>> CachedSceneLookup::scene_objects(
    std::uint32_t scene_id) {
  return cache_.objects(archive_, scene_id);
}

std::optional<scenery_bake::MeshView> CachedMeshLookup::mesh(std::uint32_t obj_id) {
  return cache_.view(archive_, obj_id);
}

}  // namespace stavemoor::baker
