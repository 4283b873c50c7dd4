// The pages' scripts (web/*.js, embedded at build time) with the facts they
// share with the code that draws the picture filled in, so each is written once.
#pragma once

#include <string>
#include <string_view>

namespace stavemoor::pictures {

// `script` with @LANDBLOCK_METRES@ replaced by a landblock's side in metres.
[[nodiscard]] std::string page_script(std::string_view script);

}  // namespace stavemoor::pictures
