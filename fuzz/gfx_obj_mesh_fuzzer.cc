// A GfxObj's polygons as the glb draws them, from any bytes the record
// reader accepts: every index names a vertex of the mesh, every position is
// finite and every normal of unit length, however the polygons lie.
#include <cmath>

#include "fuzz_support.h"
#include "gltf_object_mesh.h"
#include "stavemoor/dat/file_type/gfx_obj.h"

using stavemoor::dat::file_type::GfxObj;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = GfxObj::unpack({data, size});
  if (!record) return 0;
  const auto mesh = stavemoor::exports::gltf::gfx_obj_triangles(*record);
  FUZZ_CHECK(mesh.indices.size() % 3 == 0);
  FUZZ_CHECK(mesh.normals.size() == mesh.positions.size());
  for (const std::uint32_t i : mesh.indices)
    FUZZ_CHECK(3 * std::size_t{i} + 2 < mesh.positions.size());
  for (const float p : mesh.positions) FUZZ_CHECK(std::isfinite(p));
  for (std::size_t i = 0; i + 2 < mesh.normals.size(); i += 3) {
    const double n = std::hypot(mesh.normals[i], mesh.normals[i + 1], mesh.normals[i + 2]);
    FUZZ_CHECK(std::fabs(n - 1.0) < 1e-5);
  }
  return 0;
}
