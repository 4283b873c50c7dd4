/*
 * Resolves object ids to models read from portal.dat and turns their parts into meshes and
 * materials of the asset. Reading and writing are separate: model() caches triangles and frames,
 * and nothing enters the asset until a part's mesh is requested. Meshes are keyed by record and
 * colour, with vertex data shared beneath them. A record that cannot be used either fails the call
 * or becomes a marker, depending on the table's setting and on whether the system has failed a
 * read.
 */
#include "gltf_models.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "gltf_terrain.h"
#include "stavemoor/dat/file_type/gfx_obj.h"
#include "stavemoor/dat/file_type/setup_model.h"
#include "stavemoor/dat/record_kind.h"

namespace stavemoor::exports::gltf {
namespace {

// The key for the colour caches, which also prints as the six hex digits in material names.
std::uint32_t packed(pictures::Rgb c) {
  return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// A read the system failed (not the archive's bytes) is noted in
// `system_failure`: it says nothing of the record, so it is never marked.
template <typename Record>
Result<Record> read_record(const dat::DatDatabase& portal, std::uint32_t id, const char* type,
                           bool& system_failure) {
  auto bytes = portal.get_file(id);
  if (!bytes) {
    // The flag is only ever raised here, so one system failure is remembered through every later
    // read that succeeds.
    system_failure = system_failure || bytes.error().is_system_failure();
    return std::unexpected(bytes.error().to_error().context(
        fmt::format("fetch {} 0x{:08X} from portal.dat", type, id)));
  }
  auto record = Record::unpack(*bytes);
  if (!record)
    return std::unexpected(
        Error(record.error().to_string()).context(fmt::format("parse {} 0x{:08X}", type, id)));
  return std::move(*record);
}

// False for infinities as well as NaN, neither of which JSON can represent.
bool finite(const Vec3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}
bool finite(const Quat& q) { return finite(Vec3{q[0], q[1], q[2]}) && std::isfinite(q[3]); }

// The validator's tolerance on a rotation's length.
constexpr float kUnitTolerance = 5e-6f;

// The frames of a SetupModel's parts at rest: its placement 0 (the default
// one), else its lowest placement, else none.
const std::vector<dat::graphics::Frame>* default_frames(const dat::file_type::SetupModel& setup) {
  // The result points into the setup, which must outlive it. With placements 3 and 5 and no 0, the
  // frames of 3 are used.
  if (setup.placements.empty()) return nullptr;
  if (const auto found = setup.placements.find(0); found != setup.placements.end())
    return &found->second.frames;
  const auto lowest =
      std::min_element(setup.placements.begin(), setup.placements.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
  return &lowest->second.frames;
}

}  // namespace

// Widening a float to double is exact, so the numbers written read back as the same floats. Absent
// properties are not written at all.
void write_trs(nlohmann::json& node, const Trs& trs) {
  const auto list = [](const auto& values) {
    nlohmann::json out = nlohmann::json::array();
    for (const float v : values) out.push_back(static_cast<double>(v));
    return out;
  };
  if (trs.translation) node["translation"] = list(*trs.translation);
  if (trs.rotation) node["rotation"] = list(*trs.rotation);
  if (trs.scale) node["scale"] = list(*trs.scale);
}

// Translation and rotation are judged separately, so a bad rotation does not cost the part its
// position.
Trs frame_trs(const math::Vector3& origin, const math::Quaternion& orientation) {
  Trs trs;
  const Vec3 t = to_gltf(origin);
  if (finite(t))
    trs.translation = t;
  else
    trs.not_finite = true;
  Quat q = to_gltf_rotation(orientation);
  if (!finite(q)) {
    trs.not_finite = true;
    return trs;
  }
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // Such a quaternion has no usable direction: it is all zeros, or its squares overflowed or
  // underflowed. The rotation is left out, which glTF reads as none, and not_finite is not set
  // because the components themselves were finite.
  if (!(length > 0.0f) || !std::isfinite(length)) return trs;
  // A rotation within the tolerance keeps its exact floats. A length of 1.000002 is left alone,
  // while a length of 2 is divided out.
  if (std::fabs(length - 1.0f) > kUnitTolerance)
    for (float& c : q) c /= length;
  trs.rotation = q;
  return trs;
}

// One material per distinct colour, however many meshes use it. The name shows the packed colour,
// while the factor takes the converted values because glTF expects linear ones.
std::size_t ModelTable::material(pictures::Rgb colour) {
  const std::uint32_t key = packed(colour);
  if (const auto found = materials_.find(key); found != materials_.end()) return found->second;
  const auto rgb = linear_rgb(colour);
  const std::size_t index =
      glb_.push("materials", {{"name", fmt::format("#{:06x}", key)},
                              {"pbrMetallicRoughness",
                               {{"baseColorFactor", {rgb[0], rgb[1], rgb[2], 1.0}},
                                {"metallicFactor", 0.0},
                                {"roughnessFactor", 1.0}}},
                              {"doubleSided", true}});
  materials_.emplace(key, index);
  return index;
}

ModelTable::Geometry ModelTable::add_geometry(const TriangleMesh& mesh) {
  // Only positions carry bounds, as glTF demands them there and not for normals.
  return {.position = glb_.add_floats(mesh.positions, 3, "VEC3", true),
          .normal = glb_.add_floats(mesh.normals, 3, "VEC3", false),
          .indices = glb_.add_indices(mesh.indices)};
}

std::size_t ModelTable::add_mesh(const Geometry& geometry, std::size_t material,
                                 const std::string& name) {
  return glb_.push(
      "meshes", {{"name", name},
                 {"primitives",
                  {{{"attributes", {{"POSITION", geometry.position}, {"NORMAL", geometry.normal}}},
                    {"indices", geometry.indices},
                    {"material", material},
                    {"mode", kTriangles}}}}});
}

// The part must have triangles, and its frame is not looked at; framed parts are handled by the
// instancing code. One GfxObj drawn in two colours yields two meshes and two materials over a
// single set of accessors.
std::size_t ModelTable::mesh(const ModelPart& part, pictures::Rgb colour) {
  const pictures::Rgb drawn = part.colour.value_or(colour);
  const auto key = std::pair{part.gfx_id, packed(drawn)};
  if (const auto found = meshes_.find(key); found != meshes_.end()) return found->second;
  const std::string name = part.gfx_id == 0 ? fmt::format("marker #{:06x}", key.second)
                                            : fmt::format("0x{:08X}", part.gfx_id);
  auto geometry = geometries_.find(part.gfx_id);
  if (geometry == geometries_.end())
    geometry = geometries_.emplace(part.gfx_id, add_geometry(*part.triangles)).first;
  const std::size_t index = add_mesh(geometry->second, material(drawn), name);
  meshes_.emplace(key, index);
  return index;
}

// An empty optional records that the GfxObj was read and has nothing to draw, so it is not read
// again. Failures are not cached. The returned pointer stays good as the table grows, because
// unordered_map does not move its elements when it rehashes.
Result<const TriangleMesh*> ModelTable::gfx_triangles(std::uint32_t id) {
  auto found = triangles_.find(id);
  if (found == triangles_.end()) {
    STAVEMOOR_ASSIGN_OR_RETURN(
        const dat::file_type::GfxObj obj,
        read_record<dat::file_type::GfxObj>(portal_, id, "GfxObj", system_failure_));
    TriangleMesh mesh = gfx_obj_triangles(obj);
    found =
        triangles_.emplace(id, mesh.empty() ? std::nullopt : std::optional(std::move(mesh))).first;
  }
  return found->second ? &*found->second : nullptr;
}

Result<Model> ModelTable::read_model(std::uint32_t obj_id) {
  Model model;
  const auto kind = dat::portal_record_kind(obj_id);
  if (kind == dat::RecordKind::kGfxObj) {
    STAVEMOOR_ASSIGN_OR_RETURN(const TriangleMesh* triangles, gfx_triangles(obj_id));
    model.parts.push_back(
        {.gfx_id = obj_id, .triangles = triangles, .frame = std::nullopt, .colour = std::nullopt});
  } else if (kind == dat::RecordKind::kSetupModel) {
    STAVEMOOR_ASSIGN_OR_RETURN(
        const dat::file_type::SetupModel setup,
        read_record<dat::file_type::SetupModel>(portal_, obj_id, "SetupModel", system_failure_));
    const std::vector<dat::graphics::Frame>* frames = default_frames(setup);
    for (std::size_t i = 0; i < setup.parts.size(); ++i) {
      const std::uint32_t part = setup.parts[i];
      if (dat::portal_record_kind(part) != dat::RecordKind::kGfxObj)
        return std::unexpected(Error(fmt::format(
            "part {} of SetupModel 0x{:08X} is 0x{:08X}, not a GfxObj", i, obj_id, part)));
      // One unreadable part fails the whole model, so an object is not drawn with pieces missing.
      auto triangles = gfx_triangles(part);
      if (!triangles)
        return std::unexpected(std::move(triangles).error().context(
            fmt::format("part {} of SetupModel 0x{:08X}", i, obj_id)));
      ModelPart drawn{
          .gfx_id = part, .triangles = *triangles, .frame = std::nullopt, .colour = std::nullopt};
      // There may be fewer frames than parts; a part beyond the last frame stays at the model's
      // origin.
      if (frames && i < frames->size())
        drawn.frame = frame_trs((*frames)[i].origin, (*frames)[i].orientation);
      // Parts without triangles are kept too, so positions in the list match the record's part
      // numbers.
      model.parts.push_back(drawn);
    }
  } else {
    return std::unexpected(
        Error(fmt::format("0x{:08X} is neither a GfxObj nor a SetupModel", obj_id)));
  }
  // Nothing to draw (no polygons anywhere): a marker in the object's colour.
  if (std::none_of(model.parts.begin(), model.parts.end(),
                   [](const ModelPart& p) { return p.triangles != nullptr; }))
    model.parts = {ModelPart{
        .gfx_id = 0, .triangles = &marker_mesh(), .frame = std::nullopt, .colour = std::nullopt}};
  // Whatever was read, the model now has at least one part with triangles, so every object leaves
  // something visible.
  return model;
}

// Errors are returned without being cached, so asking again reads again. Callers may hold the
// pointer while other models are added.
Result<const Model*> ModelTable::model(std::uint32_t obj_id) {
  if (const auto found = models_.find(obj_id); found != models_.end()) return &found->second;
  auto read = read_model(obj_id);
  if (!read) {
    // After a system failure even a record that does not decode is reported as an error, not
    // marked, because the flag stays set.
    if (!mark_damaged_ || system_failure_) return std::unexpected(std::move(read).error());
    // The marker model is cached below, so an object used many times is listed once.
    add_damaged({{"obj_id", fmt::format("0x{:08X}", obj_id)},
                 {"error", fmt::format("{}", fmt::join(read.error().chain(), ": "))}});
    // The part's own colour overrides the one the caller passes, so all damaged objects look
    // alike.
    read = Model{
        .parts = {ModelPart{
            .gfx_id = 0, .triangles = &marker_mesh(), .frame = std::nullopt, .colour = kDamaged}},
        .damaged = true};
  }
  return &models_.emplace(obj_id, std::move(*read)).first->second;
}

}  // namespace stavemoor::exports::gltf
