// The models the scene draws, each read once: a GfxObj as one mesh, a
// SetupModel as its parts at their default frames, every mesh shared by the
// nodes that draw it. Meshes and materials go into the asset as first used.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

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
  std::uint32_t gfx_id = 0;                 // 0: the marker
  const TriangleMesh* triangles = nullptr;  // none: a part with nothing to draw
  std::optional<Trs> frame;                 // none: at the model's origin
  std::optional<pictures::Rgb> colour;      // drawn in this colour whatever the object's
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

  // The model of `obj_id`, read once. Fails, naming the record, when a
  // record it needs is missing or does not decode, unless damaged objects
  // are marked: then it is a marker and listed in damaged(). A read the
  // system failed always fails.
  [[nodiscard]] Result<const Model*> model(std::uint32_t obj_id);

  // The mesh drawing a part in `colour` (or the part's own), added to the
  // asset when first drawn, so a mesh nobody draws is never written.
  [[nodiscard]] std::size_t mesh(const ModelPart& part, pictures::Rgb colour);

  // The material of a plain colour (double-sided: the records' polygon
  // winding is not relied on).
  [[nodiscard]] std::size_t material(pictures::Rgb colour);

  // The accessors of a mesh's triangles, written once however many colours draw them.
  struct Geometry {
    std::size_t position = 0, normal = 0, indices = 0;
  };
  [[nodiscard]] Geometry add_geometry(const TriangleMesh& mesh);
  [[nodiscard]] std::size_t add_mesh(const Geometry& geometry, std::size_t material,
                                     const std::string& name);

  // {"obj_id": "0x...", "error": "..."} per damaged object, in first-use order.
  [[nodiscard]] const nlohmann::json& damaged() const { return damaged_; }
  void add_damaged(nlohmann::json entry) { damaged_.push_back(std::move(entry)); }

 private:
  [[nodiscard]] Result<Model> read_model(std::uint32_t obj_id);
  // A GfxObj's triangles, or nothing to draw when it has no polygons.
  [[nodiscard]] Result<const TriangleMesh*> gfx_triangles(std::uint32_t id);

  const dat::DatDatabase& portal_;
  GlbBuilder& glb_;
  bool mark_damaged_;
  bool system_failure_ = false;  // a read failed by the system: every later answer is suspect
  std::unordered_map<std::uint32_t, Model> models_;
  std::unordered_map<std::uint32_t, std::optional<TriangleMesh>> triangles_;  // GfxObj id
  std::unordered_map<std::uint32_t, Geometry> geometries_;  // GfxObj id, or 0 the marker
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> meshes_;  // (GfxObj or 0, colour)
  std::map<std::uint32_t, std::size_t> materials_;
  nlohmann::json damaged_ = nlohmann::json::array();
};

}  // namespace stavemoor::exports::gltf
