// A landblock's placements with EXT_mesh_gpu_instancing: per object, one node
// per drawn part whose instances are the placements' own floats. A part that
// sits off its model's origin has its frame applied to its vertices (in
// float), since an instance's transform comes after the node's.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "glb_container.h"
#include "gltf_models.h"
#include "stavemoor/common/error.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::exports::gltf {

inline constexpr const char* kInstancingExtension = "EXT_mesh_gpu_instancing";

class InstancedPlacements {
 public:
  InstancedPlacements(GlbBuilder& glb, ModelTable& models) : glb_(glb), models_(models) {}

  // The nodes of the landblock's placements, objects in order of first
  // placement, for the caller to add (their accessors and meshes are added).
  [[nodiscard]] Result<std::vector<nlohmann::json>> placements(
      std::uint16_t landblock, std::span<const scenery_bake::Placement> placements,
      const std::string& set_name);

 private:
  [[nodiscard]] std::size_t part_mesh(std::uint32_t obj_id, std::size_t part_index,
                                      const ModelPart& part, pictures::Rgb colour);
  GlbBuilder& glb_;
  ModelTable& models_;
  std::map<std::tuple<std::uint32_t, std::size_t, std::uint32_t>, std::size_t> framed_meshes_;
};

// The part's triangles with its frame applied: rotated, then moved.
[[nodiscard]] TriangleMesh framed(const TriangleMesh& mesh, const Trs& frame);

}  // namespace stavemoor::exports::gltf
