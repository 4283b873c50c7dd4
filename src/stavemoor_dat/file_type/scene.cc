/*
 * Decodes a scene record: one leading word, then a counted list of object descriptions. The first
 * read that fails abandons the whole scene.
 */
#include "stavemoor/dat/file_type/scene.h"

#include "stavemoor/common/error.h"
#include "utils.h"

namespace stavemoor::dat::file_type {

DecodeResult<Scene> Scene::unpack(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  Scene s;
  STAVEMOOR_ASSIGN_OR_RETURN(s.first_word, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(s.objects, read_counted_list(c, ObjectDesc::kSize, ObjectDesc::read));
  return s;
}

}  // namespace stavemoor::dat::file_type
