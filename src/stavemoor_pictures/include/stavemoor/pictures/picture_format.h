// The two forms a picture is written in.
#pragma once

namespace stavemoor::pictures {

// A PNG file, or one self-contained HTML page with tooltips.
enum class PictureFormat { kPng, kHtml };

}  // namespace stavemoor::pictures
