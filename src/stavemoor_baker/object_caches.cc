#include "object_caches.h"

#include <unordered_set>

#include "engine_inputs.h"
#include "stavemoor/dat/file_type/gfx_obj.h"
#include "stavemoor/dat/file_type/setup_model.h"
#include "stavemoor/dat/record_kind.h"
#include "stavemoor/scenery_bake/mesh_outline.h"

namespace stavemoor::baker {
namespace {

// Fetches and decodes one record, nothing on any failure. A read the system
// failed says nothing about the record: the first one is also kept in
// `system_failure`, for the baker to end with.
template <typename Record>
std::optional<Record> fetch_record(const dat::DatDatabase& archive, std::uint32_t id,
                                   std::optional<dat::DatError>* system_failure) {
  auto bytes = archive.get_file(id);
  if (!bytes) {
    if (system_failure != nullptr && !*system_failure && bytes.error().is_system_failure())
      *system_failure = bytes.error();
    return std::nullopt;
  }
  auto record = Record::unpack(*bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

}  // namespace

const std::optional<SceneCache::Entry>& SceneCache::find_or_load(const dat::DatDatabase& archive,
                                                                 std::uint32_t id) {
  if (const std::optional<Entry>* found = answers_.find(id)) return *found;
  return answers_.insert(id, by_chain_.get(archive, id, [&] {
    ++fetches_;
    std::optional<Entry> loaded;
    if (const auto scene = fetch_record<dat::file_type::Scene>(archive, id, &system_failure_)) {
      std::vector<scenery_bake::SceneObject> objects;
      objects.reserve(scene->objects.size());
      for (const auto& desc : scene->objects) objects.push_back(scene_object(desc));
      loaded = Entry{.first_word = scene->first_word,
                     .records = records_.copy(scene->objects),
                     .objects = objects_.copy(objects)};
    }
    return loaded;
  }));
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

std::optional<Mesh> gfx_local_mesh(const dat::DatDatabase& archive, std::uint32_t id,
                                   std::optional<dat::DatError>* system_failure) {
  const auto gfx_obj = fetch_record<dat::file_type::GfxObj>(archive, id, system_failure);
  if (!gfx_obj || gfx_obj->vertex_array.vertices.empty()) return std::nullopt;
  Mesh mesh;
  mesh.reserve(gfx_obj->vertex_array.vertices.size());
  // Walk order is unspecified; consumers only take minima and maxima.
  for (const auto& [index, vertex] : gfx_obj->vertex_array.vertices) mesh.push_back(vertex.origin);
  return mesh;
}

const MeshCache::Answer& MeshCache::gfx_answer(const dat::DatDatabase& archive, std::uint32_t id) {
  if (const Answer* found = gfx_answers_.find(id)) return *found;
  return gfx_answers_.insert(id, gfx_by_chain_.get(archive, id, [&] {
    ++fetches_;
    Answer answer;
    if (const std::optional<Mesh> mesh = gfx_local_mesh(archive, id, &system_failure_)) {
      answer.vertices = vertices_.copy(*mesh);
      if (const auto outline = scenery_bake::mesh_outline(*mesh))
        answer.outline = outlines_.copy(*outline);
    }
    return answer;
  }));
}

// Every part sits at the model's origin, unrotated: only the extent of their
// vertices together matters. A part listed again adds no vertex beyond the
// extremes it already gave, so each distinct part is taken once, in the order
// first listed. The outline of the whole is that of the parts' outlines
// together: a vertex extreme among all parts is extreme within its own part.
MeshCache::Answer MeshCache::setup_answer(const dat::DatDatabase& archive, std::uint32_t id) {
  ++fetches_;
  const auto setup = fetch_record<dat::file_type::SetupModel>(archive, id, &system_failure_);
  if (!setup) return {};
  // A part listed again, or another id listing the same chain, has the same mesh.
  std::unordered_set<const math::Vector3*> seen_meshes;
  std::vector<Answer> parts;
  for (const std::uint32_t part : setup->parts) {
    // A reference stays valid only until the next insert: copy the views.
    const Answer part_answer = gfx_answer(archive, part);
    if (!part_answer.vertices.empty() && seen_meshes.insert(part_answer.vertices.data()).second)
      parts.push_back(part_answer);
  }
  if (parts.size() <= 1) return parts.empty() ? Answer{} : parts.front();

  Mesh combined, outlines;
  bool every_outline = true;
  for (const Answer& part : parts) {
    combined.insert(combined.end(), part.vertices.begin(), part.vertices.end());
    outlines.insert(outlines.end(), part.outline.begin(), part.outline.end());
    every_outline = every_outline && !part.outline.empty();
  }
  Answer answer{.vertices = vertices_.copy(combined), .outline = {}};
  if (every_outline) {
    if (const auto outline = scenery_bake::mesh_outline(outlines))
      answer.outline = outlines_.copy(*outline);
  }
  return answer;
}

const MeshCache::Answer& MeshCache::find_or_load(const dat::DatDatabase& archive,
                                                 std::uint32_t id) {
  if (const Answer* found = answers_.find(id)) return *found;
  Answer answer;
  const std::optional<dat::RecordKind> kind = dat::portal_record_kind(id);
  if (kind == dat::RecordKind::kGfxObj) {
    answer = gfx_answer(archive, id);
  } else if (kind == dat::RecordKind::kSetupModel) {
    answer = setups_by_chain_.get(archive, id, [&] { return setup_answer(archive, id); });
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
