// The node tree of docs/export.md: per landblock a node at its south-west
// corner holding the terrain, the buildings and one node per placement set,
// every placement's transform written as the placement's own floats.
#include "stavemoor/export/gltf_scene.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "glb_container.h"
#include "gltf_frame.h"
#include "gltf_instancing.h"
#include "gltf_models.h"
#include "gltf_terrain.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor/pictures/ground.h"
#include "stavemoor/pictures/palette.h"

namespace stavemoor::exports {
namespace {

using gltf::Trs;
using nlohmann::json;

std::string landblock_hex(std::uint16_t lb) { return fmt::format("0x{:04X}", lb); }
std::string id_hex(std::uint32_t id) { return fmt::format("0x{:08X}", id); }

bool finite3(const gltf::Vec3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A placement's transform, every value its own float mapped: nothing is
// normalised or recomputed. A value JSON cannot hold is left out.
Trs placement_trs(const scenery_bake::Placement& p) {
  // The three parts are tested separately, so a placement with a bad rotation still keeps its
  // position and scale. The not_finite mark tells object_node to note the loss in the node's
  // extras.
  Trs trs;
  const gltf::Vec3 t = gltf::to_gltf(p.x, p.y, p.z);
  const gltf::Quat r = gltf::to_gltf_rotation(p.qw, p.qx, p.qy, p.qz);
  const gltf::Vec3 s{p.scale, p.scale, p.scale};
  if (finite3(t))
    trs.translation = t;
  else
    trs.not_finite = true;
  if (finite3({r[0], r[1], r[2]}) && std::isfinite(r[3]))
    trs.rotation = r;
  else
    trs.not_finite = true;
  if (std::isfinite(p.scale))
    trs.scale = s;
  else
    trs.not_finite = true;
  return trs;
}

// Builds one scene: build() walks the landblocks, each adding its node and everything under it to
// the shared glb_, and then finishes the file. Nodes refer to each other by index, so a node's
// index must be known before its parent can list it. The first failure ends the whole build, so
// nothing half filled is ever returned.
class SceneBuilder {
 public:
  // Baker and scene are kept as references and must outlive the builder.
  SceneBuilder(baker::Baker& baker, const GltfScene& scene)
      : baker_(baker),
        scene_(scene),
        models_(baker.portal(), glb_, scene.mark_damaged_objects),
        instancing_(glb_, models_),
        colours_(pictures::terrain_colours(pictures::terrain_type_names(baker.region()))) {}

  // Meant to run once per builder: the glTF document, the node count and the model table are not
  // reset between calls.
  Result<std::string> build() {
    std::vector<std::size_t> roots;
    json landblocks = json::array();
    for (const std::uint16_t lb : scene_.landblocks) {
      const auto where = [lb] { return fmt::format("landblock {}", landblock_hex(lb)); };
      auto inputs = baker_.load_landblock(lb);
      if (!inputs) return std::unexpected(std::move(inputs).error().context(where()));
      // The outer result has already been checked for errors; an empty inner value means the
      // landblock has no terrain record, which is an error here and not an empty node.
      if (!*inputs)
        return std::unexpected(
            Error(fmt::format("landblock {} has no terrain record", landblock_hex(lb))));
      auto node = landblock(lb, **inputs);
      if (!node) return std::unexpected(std::move(node).error().context(where()));
      roots.push_back(*node);
      landblocks.push_back(landblock_hex(lb));
    }
    json extras = {{"landblocks", std::move(landblocks)},
                   {"mode", std::string(scenery_bake::to_string(scene_.mode))}};
    // Read only after the loop, because both models and building records add to the damaged list
    // while landblocks are being written.
    if (scene_.mark_damaged_objects) extras["damaged_objects"] = models_.damaged();
    // Index 0 is the scene pushed on the next line, the only one this builder adds.
    glb_.doc()["scene"] = 0;
    glb_.push("scenes", {{"name", "stavemoor"}, {"nodes", roots}, {"extras", std::move(extras)}});
    return glb_.finish();
  }

 private:
  // Every node counts against the scene's budget: a model of many parts
  // placed many times would otherwise grow the file without bound.
  Result<std::size_t> push_node(json node) {
    // Counted before the push: with a limit of 100 the 100th node goes in and the 101st fails.
    // Nodes must be added through here and not through glb_ directly, or they escape the limit.
    if (++nodes_ > scene_.max_nodes)
      return std::unexpected(
          Error(fmt::format("the scene passes {} nodes: export fewer landblocks{}",
                            scene_.max_nodes, scene_.instancing ? "" : " or use instancing")));
    return glb_.push("nodes", std::move(node));
  }
  // Children are set after they exist, since their indices are not known when the parent is
  // pushed. An empty list is left out because glTF does not allow an empty children array. The
  // parent is looked up by index, as a reference held across pushes could dangle when the node
  // array grows.
  void set_children(std::size_t parent, const std::vector<std::size_t>& children) {
    if (!children.empty()) glb_.doc()["nodes"][parent]["children"] = children;
  }

  // The landblock's node alone carries the offset to its place in the scene; terrain, buildings
  // and placements below it use coordinates local to the landblock. Its own index is taken first,
  // so it comes before its children in the node array.
  Result<std::size_t> landblock(std::uint16_t lb, const baker::LandblockInputs& inputs) {
    const gltf::Vec3 origin = gltf::landblock_origin(lb);
    STAVEMOOR_ASSIGN_OR_RETURN(const std::size_t node,
                               push_node({{"name", fmt::format("landblock {}", landblock_hex(lb))},
                                          {"translation", {origin[0], origin[1], origin[2]}},
                                          {"extras", {{"landblock", landblock_hex(lb)}}}}));
    std::vector<std::size_t> children;
    if (scene_.terrain) {
      STAVEMOOR_ASSIGN_OR_RETURN(const std::size_t ground, terrain(lb, inputs.terrain));
      children.push_back(ground);
    }
    if (scene_.buildings) {
      STAVEMOOR_ASSIGN_OR_RETURN(const std::optional<std::size_t> built, buildings(lb));
      // No value means there is no building node to list, which is not an error.
      if (built) children.push_back(*built);
    }
    // A set gets its node even when it has no placements, so a reader can tell an empty set from
    // one that was not exported.
    for (const GltfPlacementSet& set : scene_.placement_sets) {
      STAVEMOOR_ASSIGN_OR_RETURN(const std::size_t placed, placement_set(lb, inputs, set));
      children.push_back(placed);
    }
    set_children(node, children);
    return node;
  }

  Result<std::size_t> terrain(std::uint16_t lb, const scenery_bake::LandblockTerrain& ground) {
    const gltf::TerrainMesh mesh = gltf::terrain_mesh(lb, ground, baker_.scene_tables(), colours_);
    const std::size_t position = glb_.add_floats(mesh.positions, 3, "VEC3", true);
    const std::size_t colour = glb_.add_floats(mesh.colours, 3, "VEC3", false);
    const std::size_t indices = glb_.add_indices(mesh.indices);
    // Made on the first terrain and shared by later landblocks; a scene without terrain gets no
    // such material. It sets no base colour, so glTF's default of white leaves the vertex colours
    // as they are.
    if (!terrain_material_)
      terrain_material_ = glb_.push(
          "materials",
          {{"name", "terrain"},
           {"pbrMetallicRoughness", {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}}});
    const std::size_t gl_mesh =
        glb_.push("meshes", {{"name", fmt::format("terrain {}", landblock_hex(lb))},
                             {"primitives",
                              {{{"attributes", {{"POSITION", position}, {"COLOR_0", colour}}},
                                {"indices", indices},
                                {"material", *terrain_material_},
                                {"mode", gltf::kTriangles}}}}});
    json roads = json::array();
    // Undoes the index i * 9 + j: vertex 12 becomes [1, 3], one step east and three north of the
    // south-west corner.
    for (const std::uint32_t v : mesh.road_vertices) roads.push_back({v / 9, v % 9});
    return push_node(
        {{"name", fmt::format("terrain {}", landblock_hex(lb))},
         {"mesh", gl_mesh},
         {"extras", {{"landblock", landblock_hex(lb)}, {"road_vertices", std::move(roads)}}}});
  }

  // Draws `model` at `node`: its one mesh on the node itself, or a child per
  // part that has something to draw.
  Result<void> attach_model(json& node, std::vector<std::size_t>& children,
                            const gltf::Model& model, pictures::Rgb colour) {
    // A lone part without a frame needs no child node. If it has no triangles the node stays
    // without a mesh, but keeps its transform and extras, so the object is still listed.
    if (model.parts.size() == 1 && !model.parts[0].frame) {
      if (model.parts[0].triangles) node["mesh"] = models_.mesh(model.parts[0], colour);
      return {};
    }
    for (std::size_t i = 0; i < model.parts.size(); ++i) {
      const gltf::ModelPart& part = model.parts[i];
      // Skipped parts keep their number: if part 1 has nothing to draw, the children are named
      // "part 0" and "part 2".
      if (!part.triangles) continue;
      json child = {{"name", fmt::format("part {}", i)}, {"mesh", models_.mesh(part, colour)}};
      // The part's frame is relative to the object's node, whose own transform applies on top of
      // it.
      if (part.frame) gltf::write_trs(child, *part.frame);
      STAVEMOOR_ASSIGN_OR_RETURN(const std::size_t index, push_node(std::move(child)));
      children.push_back(index);
    }
    return {};
  }

  // Pushes a node for one drawn object with its transform; its part nodes follow it.
  Result<std::size_t> object_node(std::uint32_t obj_id, pictures::Rgb colour, const Trs& trs,
                                  json extras) {
    STAVEMOOR_ASSIGN_OR_RETURN(const gltf::Model* model, models_.model(obj_id));
    // Both marks are written only when true, so their absence means that nothing was left out or
    // found damaged.
    if (trs.not_finite) extras["not_finite"] = true;
    if (model->damaged) extras["damaged"] = true;
    json node = {{"name", id_hex(obj_id)}, {"extras", std::move(extras)}};
    gltf::write_trs(node, trs);
    // An empty node holds the place, so the object's index comes before those of its parts and is
    // counted once against the limit. The real node is assembled aside and replaces it below; if a
    // part fails in between, the whole build fails and the empty node is never written out.
    STAVEMOOR_ASSIGN_OR_RETURN(const std::size_t index, push_node(json::object()));
    std::vector<std::size_t> children;
    STAVEMOOR_RETURN_IF_ERROR(attach_model(node, children, *model, colour));
    if (!children.empty()) node["children"] = children;
    glb_.doc()["nodes"][index] = std::move(node);
    return index;
  }

  // Gives the index of the buildings node, no value when the landblock has no usable building
  // record, or an error that ends the export.
  Result<std::optional<std::size_t>> buildings(std::uint16_t lb) {
    const std::uint32_t id = dat::landblock::landblock_info_id(lb);
    auto bytes = baker_.cell().get_file(id);
    if (!bytes) {
      // Only a missing record counts as a landblock without buildings; other read errors are
      // passed on, so a failing file is not mistaken for empty land.
      if (bytes.error().kind() == dat::DatError::Kind::kNotFound)
        return std::optional<std::size_t>();
      return std::unexpected(bytes.error().to_error().context(
          fmt::format("fetch LandblockInfo {} from cell.dat", id_hex(id))));
    }
    auto info = dat::landblock::LandblockInfo::unpack(*bytes);
    if (!info) {
      Error error =
          info.error().to_error().context(fmt::format("parse LandblockInfo {}", id_hex(id)));
      // By default a record that does not parse stops the export. With marking on it is noted in
      // the damaged list, which build() writes into the scene's extras, and the landblock goes on
      // without its buildings.
      if (!scene_.mark_damaged_objects) return std::unexpected(std::move(error));
      models_.add_damaged({{"landblock_info", id_hex(id)},
                           {"error", fmt::format("{}", fmt::join(error.chain(), ": "))}});
      return std::optional<std::size_t>();
    }
    // Pushed even when the record lists no buildings, unlike the missing record above.
    STAVEMOOR_ASSIGN_OR_RETURN(const std::size_t node,
                               push_node({{"name", fmt::format("buildings {}", landblock_hex(lb))},
                                          {"extras", {{"landblock", landblock_hex(lb)}}}}));
    std::vector<std::size_t> children;
    for (std::size_t k = 0; k < info->buildings.size(); ++k) {
      const auto& building = info->buildings[k];
      auto child = object_node(building.model_id, pictures::palette::kBuilding,
                               gltf::frame_trs(building.frame.origin, building.frame.orientation),
                               {{"landblock", landblock_hex(lb)},
                                {"building", k},
                                {"model_id", id_hex(building.model_id)}});
      // The index k in the message is the same number the node carries as "building" in its
      // extras.
      if (!child)
        return std::unexpected(std::move(child).error().context(fmt::format("building {}", k)));
      children.push_back(*child);
    }
    set_children(node, children);
    return std::optional<std::size_t>(node);
  }

  // Takes the placements from the set's own source if it has one, else computes them with the
  // scene's mode. `has_file` turns false only when that source reports no file, which lets the
  // caller tell it from a file with no placements.
  Result<std::vector<scenery_bake::Placement>> placements_of(const baker::LandblockInputs& inputs,
                                                             const GltfPlacementSet& set,
                                                             bool& has_file) {
    has_file = true;
    if (!set.bake_files) return baker_.place(inputs, scene_.mode);
    STAVEMOOR_ASSIGN_OR_RETURN(auto file, set.bake_files(inputs.landblock));
    // A read error has already returned through the macro; this tests the optional inside the
    // result.
    if (!file) {
      has_file = false;
      return std::vector<scenery_bake::Placement>();
    }
    return std::move(*file);
  }

  Result<std::size_t> placement_set(std::uint16_t lb, const baker::LandblockInputs& inputs,
                                    const GltfPlacementSet& set) {
    bool has_file = true;
    STAVEMOOR_ASSIGN_OR_RETURN(const std::vector<scenery_bake::Placement> placements,
                               placements_of(inputs, set, has_file));
    // The count is of placements, not of nodes, so it holds in both modes even where instancing
    // writes fewer nodes.
    json extras = {{"landblock", landblock_hex(lb)}, {"placements", placements.size()}};
    if (!set.name.empty()) extras["set"] = set.name;
    if (!has_file) extras["no_placement_file"] = true;
    STAVEMOOR_ASSIGN_OR_RETURN(
        const std::size_t node,
        push_node({{"name", set.name.empty()
                                ? fmt::format("placements {}", landblock_hex(lb))
                                : fmt::format("placements {} {}", set.name, landblock_hex(lb))},
                   {"extras", std::move(extras)}}));
    std::vector<std::size_t> children;
    if (scene_.instancing) {
      STAVEMOOR_ASSIGN_OR_RETURN(std::vector<json> instanced,
                                 instancing_.placements(lb, placements, set.name));
      // The instanced nodes come ready made and are counted against the limit one by one, however
      // many placements each one stands for.
      for (json& instance : instanced) {
        STAVEMOOR_ASSIGN_OR_RETURN(const std::size_t index, push_node(std::move(instance)));
        children.push_back(index);
      }
    } else {
      children.reserve(placements.size());
      // The number n is the placement's position in the list; extras and error messages both use
      // it to point back to the source.
      for (std::size_t n = 0; n < placements.size(); ++n) {
        const scenery_bake::Placement& p = placements[n];
        json extras_n = {
            {"landblock", landblock_hex(lb)}, {"placement", n}, {"obj_id", id_hex(p.obj_id)}};
        if (!set.name.empty()) extras_n["set"] = set.name;
        auto child = object_node(p.obj_id, pictures::palette::object(p.obj_id), placement_trs(p),
                                 std::move(extras_n));
        if (!child)
          return std::unexpected(std::move(child).error().context(fmt::format("placement {}", n)));
        children.push_back(*child);
      }
    }
    set_children(node, children);
    return node;
  }

  baker::Baker& baker_;
  const GltfScene& scene_;
  // Declared before models_ and instancing_, which are constructed from it; members are built in
  // declaration order, so moving it down would hand them an object that does not exist yet.
  gltf::GlbBuilder glb_;
  gltf::ModelTable models_;
  gltf::InstancedPlacements instancing_;
  pictures::TerrainColours colours_;
  std::optional<std::size_t> terrain_material_;
  // Changed only by push_node, across the whole scene and not per landblock.
  std::size_t nodes_ = 0;
};

Result<void> check_landblocks(const std::vector<std::uint16_t>& landblocks) {
  if (landblocks.empty()) return std::unexpected(Error("the scene has no landblock"));
  if (landblocks.size() > kMaxGltfLandblocks)
    return std::unexpected(Error(fmt::format("the scene has {} landblocks; a .glb takes at most {}",
                                             landblocks.size(), kMaxGltfLandblocks)));
  // is_sorted accepts equal neighbours, so {1, 1} passes the first test and needs the second. Once
  // the list is sorted, repeats are always adjacent.
  if (!std::is_sorted(landblocks.begin(), landblocks.end()) ||
      std::adjacent_find(landblocks.begin(), landblocks.end()) != landblocks.end())
    return std::unexpected(Error("the scene's landblocks are not ascending without repeats"));
  return {};
}

}  // namespace

// The list is checked before the builder is made, so a bad list fails before any landblock is
// loaded.
Result<std::string> build_glb(baker::Baker& baker, const GltfScene& scene) {
  STAVEMOOR_RETURN_IF_ERROR(check_landblocks(scene.landblocks));
  return SceneBuilder(baker, scene).build();
}

}  // namespace stavemoor::exports
