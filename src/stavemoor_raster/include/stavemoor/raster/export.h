// STAVEMOOR_EXPORT marks the public API, as stavemoor/common/export.h does
// (the same definition: raster depends on nothing else of the project).
#pragma once

#define STAVEMOOR_EXPORT [[gnu::visibility("default")]]
