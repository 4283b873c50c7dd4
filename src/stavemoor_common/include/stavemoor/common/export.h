// STAVEMOOR_EXPORT marks the public API. The installed libraries are compiled
// with hidden visibility, so libstavemoor.so exports only what carries this
// mark; the static libraries are the same objects and link as any others.
#pragma once

#define STAVEMOOR_EXPORT [[gnu::visibility("default")]]
