// The models the scene draws, each read once: a GfxObj as one mesh, a
// SetupModel as its parts at their default frames, every mesh shared by the
// nodes that draw it. Meshes and materials go into the asset as first used.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "glb_container.h"
#include "gltf_frame.h"
#include "gltf_object_mesh.h"
#include "stavemoor/common/error.h"
#include "stavemoor/dat/dat_database.h"
#include "stavemoor/pictures/palette.h"

namespace stavemoor::exports::gltf {

// A node's local transform; a property left out is glTF's default.
struct Trs {
  std::optional<Vec3> translation;
  std::optional<Quat> rotation;
  std::optional<Vec3> scale;
  bool not_finite = false;  // a value was left out because JSON cannot hold it
};
void write_trs(nlohmann::json& node, const Trs& trs);
// A record's frame as a transform: non-finite values left out, a rotation
// that is not of unit length normalised (glTF requires unit rotations).
[[nodiscard]] Trs frame_trs(const math::Vector3& origin, const math::Quaternion& orientation);

struct ModelPart {
  std::optional<std::size_t> mesh;  // none: a part with nothing to draw
  std::optional<Trs> frame;         // none: at the model's origin
  const TriangleMesh* triangles = nullptr;  // the mesh's geometry, for instancing
};

struct Model {
  std::vector<ModelPart> parts;
  bool damaged = false;  // drawn as a marker in the damaged colour
};

// A damaged object's marker: magenta, a colour of no terrain and no object.
inline constexpr pictures::Rgb kDamaged{230, 0, 230};

class ModelTable {
 public:
  ModelTable(const dat::DatDatabase& portal, GlbBuilder& glb, bool mark_damaged)
      : portal_(portal), glb_(glb), mark_damaged_(mark_damaged) {}

  // The model of `obj_id` drawn in `colour`. Fails, naming the record, when a
  // record it needs is missing or does not decode, unless damaged objects are
  // marked: then it is a marker and listed in damaged().
  [[nodiscard]] Result<const Model*> model(std::uint32_t obj_id, pictures::Rgb colour);

  // The material of a plain colour (double-sided: the records' polygon
  // winding is not relied on).
  [[nodiscard]] std::size_t material(pictures::Rgb colour);

  [[nodiscard]] std::size_t add_mesh(const TriangleMesh& mesh, std::size_t material, const std::string& name);

  // {"obj_id": "0x...", "error": "..."} per damaged object, in first-use order.
  [[nodiscard]] const nlohmann::json& damaged() const { return damaged_; }
  void add_damaged(nlohmann::json entry) { damaged_.push_back(std::move(entry)); }

 private:
  [[nodiscard]] Result<Model> read_model(std::uint32_t obj_id, pictures::Rgb colour);
  // The mesh of a GfxObj in a colour, or none when it has no polygons.
  [[nodiscard]] Result<std::pair<std::optional<std::size_t>, const TriangleMesh*>> gfx_mesh(
      std::uint32_t id, pictures::Rgb colour);
  [[nodiscard]] ModelPart marker_part(pictures::Rgb colour);

  const dat::DatDatabase& portal_;
  GlbBuilder& glb_;
  bool mark_damaged_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, Model> models_;  // (obj_id, colour)
  std::unordered_map<std::uint32_t, std::optional<TriangleMesh>> triangles_;  // GfxObj id
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::optional<std::size_t>> meshes_;  // (GfxObj, colour)
  std::map<std::uint32_t, std::size_t> materials_;
  std::map<std::uint32_t, std::size_t> markers_;  // colour -> mesh
  std::set<std::uint32_t> damaged_ids_;
  nlohmann::json damaged_ = nlohmann::json::array();
};

}  // namespace stavemoor::exports::gltf
