/* The C interface of the stavemoor library: bake a landblock's scenery
 * in-process exactly as scenery-bake does, write a placement as the line its
 * file holds, explain the engine's decisions, and read and verify a bake
 * directory. C99; every float computation happens inside the library, so a
 * caller needs no special compiler flags.
 *
 *   stavemoor_baker* baker;
 *   if (stavemoor_baker_open("/srv/dats", STAVEMOOR_DEFAULT_REGION, &baker) != STAVEMOOR_OK) {
 *     fprintf(stderr, "%s\n", stavemoor_last_error());
 *     return 1;  // baker is NULL: there is nothing to close
 *   }
 *   stavemoor_placement* placements;
 *   size_t count;
 *   if (stavemoor_bake(baker, 0xA9B4, STAVEMOOR_MODE_ACE_COMPAT, &placements, &count) ==
 * STAVEMOOR_OK) { char line[STAVEMOOR_LINE_CAPACITY]; for (size_t i = 0; i < count; ++i) {
 *       stavemoor_format_line(&placements[i], line, sizeof line);
 *       fputs(line, stdout);
 *     }
 *     stavemoor_placements_free(placements);
 *   }
 *   stavemoor_baker_close(baker);
 *
 * Errors: every function that can fail returns a stavemoor_status. A negative
 * status is a failure; stavemoor_last_error() then holds, for the calling
 * thread, the error report as the commands print it. No function aborts or
 * lets a C++ exception out, and every pointer argument is checked. A path
 * given as "" is refused as the commands refuse it, never taken as the
 * current directory.
 *
 * Threads: a baker and a bake directory serve one thread at a time (their
 * caches grow as they work); separate handles may be used on separate threads.
 * stavemoor_format_line, stavemoor_version and the error functions may be
 * called from any thread, and so may stavemoor_bake_world (its progress
 * callback runs on the calling thread).
 *
 * Ownership: what a function hands out through an out-pointer belongs to the
 * caller and is released with the matching _free or _close function; strings
 * passed to callbacks live only for the call. */
#ifndef STAVEMOOR_H
#define STAVEMOOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define STAVEMOOR_C_API __attribute__((visibility("default")))
#else
#define STAVEMOOR_C_API
#endif

/* The enums hold int. C++ sees that as a fixed underlying type, so that a
   value the caller passes outside the named ones is still a value the library
   can check and refuse, not undefined behaviour. */
#ifdef __cplusplus
#define STAVEMOOR_ENUM_BASE : int
#else
#define STAVEMOOR_ENUM_BASE
#endif

typedef enum stavemoor_status STAVEMOOR_ENUM_BASE {
  STAVEMOOR_OK = 0,
  /* Not failures: the answer is that there is nothing. */
  STAVEMOOR_NO_TERRAIN = 1, /* the landblock has no terrain record (scenery-bake skips it) */
  STAVEMOOR_NOT_FOUND = 2,  /* the bake directory has no placement file for the landblock */
  STAVEMOOR_STOPPED = 3,    /* a callback returned non-zero: the walk ended early */
  /* Failures, every one negative; stavemoor_last_error() says why. A caller
     that needs no more than "it failed" tests `status < 0`. */
  STAVEMOOR_ERROR = -1,            /* the operation failed, for none of the reasons below */
  STAVEMOOR_INVALID_ARGUMENT = -2, /* a null pointer, an unknown mode, an out-of-range value */
  STAVEMOOR_OUT_OF_MEMORY = -3,
  STAVEMOOR_ARCHIVE_MISSING = -4, /* an archive file is not there (absent, or not a regular file) */
  STAVEMOOR_ARCHIVE_UNREADABLE =
      -5, /* an archive cannot be read: the system failed, or its container is damaged */
  STAVEMOOR_ARCHIVE_MODDED = -6, /* the archives are not the client's own: the bake refuses them */
  STAVEMOOR_RECORD_MISSING = -7, /* a record the call needs is not in its archive */
  STAVEMOOR_RECORD_CORRUPT = -8, /* a record's bytes do not decode */
  STAVEMOOR_NOT_A_BAKE = -9,     /* a directory given as a bake is not one */
  STAVEMOOR_BAKE_FILE_MISMATCH =
      -10, /* a bake's file does not match its sidecar, has none, or does not parse */
  STAVEMOOR_OUTPUT_NOT_WRITABLE =
      -11,                      /* an output file or directory cannot be created or written */
  STAVEMOOR_OUT_OF_SPACE = -12, /* the disk or the quota is full */
  STAVEMOOR_CANCELLED = -13     /* the caller asked the work to stop */
} stavemoor_status;

typedef enum stavemoor_mode STAVEMOOR_ENUM_BASE {
  STAVEMOOR_MODE_ACE_COMPAT = 0, /* the reference server exactly (triangle-plane height) */
  STAVEMOOR_MODE_STRICT = 1      /* bilinear height, slope limits enforced */
} stavemoor_mode;

/* The game client's main world Region. */
#define STAVEMOOR_DEFAULT_REGION 0x13000000u

/* One placement: the twelve fields of a placement line, in its order. */
typedef struct stavemoor_placement {
  uint32_t obj_id;
  float x, y, z; /* landblock-local metres */
  float qw, qx, qy, qz;
  float scale;
  uint32_t source_cell_x, source_cell_y, source_obj_idx;
} stavemoor_placement;

/* Room for any placement line, its line feed and a terminating NUL. */
#define STAVEMOOR_LINE_CAPACITY 600

/* The library's version, "0.1.0". */
STAVEMOOR_C_API const char* stavemoor_version(void);

/* A status's name: "ok", "no_terrain", "not_found", "stopped", "error",
 * "invalid_argument", "out_of_memory", "archive_missing", ... (the names of
 * the Python exceptions' `kind`); NULL for a value that is no status. */
STAVEMOOR_C_API const char* stavemoor_status_name(stavemoor_status status);

/* The calling thread's last failure as the commands report it ("Error: ...",
 * then "Caused by:" and the causes), without the final line feed; "" when no
 * call failed yet on this thread. Valid until this thread's next failing call. */
STAVEMOOR_C_API const char* stavemoor_last_error(void);
/* The same error as its chain of messages, outermost first. */
STAVEMOOR_C_API size_t stavemoor_last_error_depth(void);
/* Message `index` of the chain, or NULL past its end. */
STAVEMOOR_C_API const char* stavemoor_last_error_at(size_t index);

/* "ace-compat" (also "ace_compat", "acecompat") or "strict". Any other name is
 * STAVEMOOR_INVALID_ARGUMENT ("unknown mode `x` (expected ...)") and leaves
 * `*mode` as it was. */
STAVEMOOR_C_API stavemoor_status stavemoor_mode_from_name(const char* name, stavemoor_mode* mode);
/* "ace-compat" or "strict"; NULL for a value that is no mode. */
STAVEMOOR_C_API const char* stavemoor_mode_name(stavemoor_mode mode);

/* Writes the placement's line, line feed included and NUL-terminated, into
 * `buffer` of `size` bytes when it fits. Returns the line's length without
 * the NUL (as snprintf does: a result >= size means it did not fit), or 0
 * when `placement` is NULL, or `buffer` is NULL while `size` is not 0. */
STAVEMOOR_C_API size_t stavemoor_format_line(const stavemoor_placement* placement, char* buffer,
                                             size_t size);

/* ---- Baking ---- */

typedef struct stavemoor_baker stavemoor_baker;

/* Opens client_portal.dat and client_cell_1.dat in `dat_dir` and decodes the
 * Region `region_id` (STAVEMOOR_DEFAULT_REGION for the main world). On
 * failure `*baker` is NULL. */
STAVEMOOR_C_API stavemoor_status stavemoor_baker_open(const char* dat_dir, uint32_t region_id,
                                                      stavemoor_baker** baker);
/* Closes a baker; NULL is accepted. */
STAVEMOOR_C_API void stavemoor_baker_close(stavemoor_baker* baker);

/* Bakes one landblock. STAVEMOOR_OK: `*placements` holds `*count` records in
 * the file's order (NULL when there are none), freed with
 * stavemoor_placements_free. On STAVEMOOR_NO_TERRAIN and on failure
 * `*placements` is NULL and `*count` 0. */
STAVEMOOR_C_API stavemoor_status stavemoor_bake(stavemoor_baker* baker, uint16_t landblock,
                                                stavemoor_mode mode,
                                                stavemoor_placement** placements, size_t* count);
/* Frees what stavemoor_bake or stavemoor_bake_dir_read handed out; NULL is accepted. */
STAVEMOOR_C_API void stavemoor_placements_free(stavemoor_placement* placements);

/* ---- Baking a bake directory ---- */

/* Called after each landblock of the list (skipped ones included): `done` of
 * `total`. Return 0 to go on, anything else to stop the bake (a flag set by
 * a signal handler, say: the bake then answers STAVEMOOR_STOPPED). */
typedef int (*stavemoor_bake_progress_fn)(void* user, size_t done, size_t total);

/* Zero-initialised but for `size`, the options bake nothing in ace-compat
 * mode over the main world's Region. `size` must be
 * sizeof(stavemoor_bake_world_options): a later library can then tell this
 * struct from a longer one. */
typedef struct stavemoor_bake_world_options {
  size_t size;
  const uint16_t* landblocks; /* in bake order, duplicates baked again; NULL when */
  size_t landblock_count;     /* the count is 0 */
  stavemoor_mode mode;
  uint32_t region_id; /* 0 for STAVEMOOR_DEFAULT_REGION */
  /* The calling program as "name/1.2.3": the manifest's tool line is the
   * placement library's identity, " + ", and this. NULL for "stavemoor-c/<version>". */
  const char* program;
  stavemoor_bake_progress_fn progress; /* may be NULL */
  void* user;                          /* passed to `progress` */
} stavemoor_bake_world_options;

/* What a finished bake wrote. */
typedef struct stavemoor_bake_summary {
  size_t baked;        /* placement files written */
  size_t skipped;      /* landblocks without terrain */
  uint64_t placements; /* in all the files */
} stavemoor_bake_summary;

/* Bakes the landblocks of `options` into `out_dir` as scenery-bake does: it
 * makes the directory (with its parents), refuses archives that show a trace
 * of modding, writes each landblock's placement file and sidecar whole, and
 * last the manifest, byte for byte the files scenery-bake writes for the same
 * archives, landblocks and mode (the manifest's tool line names `program`).
 * `options` may be NULL for the defaults; `summary` (may be NULL) receives
 * the counts on STAVEMOOR_OK and zeros otherwise.
 * STAVEMOOR_STOPPED: the progress callback stopped it. A stopped or failed
 * bake leaves the files of the landblocks finished before it; a stopped one
 * removes the manifest too, so that verify never takes the directory for a
 * finished bake, while a failed one leaves any earlier manifest as it was. */
STAVEMOOR_C_API stavemoor_status stavemoor_bake_world(const char* dat_dir, const char* out_dir,
                                                      const stavemoor_bake_world_options* options,
                                                      stavemoor_bake_summary* summary);

/* ---- Explaining ---- */

/* What became of a vertex of the landblock's 9 x 9 grid, in the order the
 * engine tests it (the names explain writes in snake case). */
typedef enum stavemoor_vertex_fate STAVEMOOR_ENUM_BASE {
  STAVEMOOR_VERTEX_NO_SCENE_TYPES = 0,
  STAVEMOOR_VERTEX_TERRAIN_TYPE,
  STAVEMOOR_VERTEX_SCENE_TYPE_SLOT,
  STAVEMOOR_VERTEX_SCENE_TYPE,
  STAVEMOOR_VERTEX_EMPTY_SCENE_LIST,
  STAVEMOOR_VERTEX_SCENE_MISSING,
  STAVEMOOR_VERTEX_SCENE_EMPTY,
  STAVEMOOR_VERTEX_VISITED
} stavemoor_vertex_fate;

/* What became of one object of a vertex's Scene; a candidate rejected at one
 * step passed every earlier one. */
typedef enum stavemoor_candidate_fate STAVEMOOR_ENUM_BASE {
  STAVEMOOR_CANDIDATE_FREQUENCY = 0,
  STAVEMOOR_CANDIDATE_NOT_SCENERY,
  STAVEMOOR_CANDIDATE_OUTSIDE_LANDBLOCK,
  STAVEMOOR_CANDIDATE_ROAD,
  STAVEMOOR_CANDIDATE_SLOPE,
  STAVEMOOR_CANDIDATE_NO_MESH,
  STAVEMOOR_CANDIDATE_FOOTPRINT,
  STAVEMOOR_CANDIDATE_OVERLAP,
  STAVEMOOR_CANDIDATE_PLACED
} stavemoor_candidate_fate;

/* The fate's name as explain writes it ("no_scene_types", "placed", ...), or NULL. */
STAVEMOOR_C_API const char* stavemoor_vertex_fate_name(stavemoor_vertex_fate fate);
STAVEMOOR_C_API const char* stavemoor_candidate_fate_name(stavemoor_candidate_fate fate);

typedef struct stavemoor_vertex_report {
  uint32_t x, y;         /* grid column and row, 0-8 */
  uint16_t terrain;      /* the vertex's terrain word */
  uint32_t terrain_type; /* bits 2-6 of the word */
  uint32_t slot;         /* bits 11-15 of the word */
  uint32_t scene_type;   /* from EMPTY_SCENE_LIST on: the scene type the slot names */
  uint32_t scene_id;     /* from SCENE_MISSING on: the Scene drawn from its list */
  uint32_t object_count; /* VISITED: the Scene's object count */
  stavemoor_vertex_fate fate;
} stavemoor_vertex_report;

/* A value is meaningful once the candidate reached the step that computes it
 * (the comment names the first fate that carries it), as in explain's lines. */
typedef struct stavemoor_candidate_report {
  uint32_t vertex_x, vertex_y;
  uint32_t scene_id;     /* the vertex's Scene */
  uint32_t object_index; /* index in the Scene's object list */
  uint32_t obj_id;
  stavemoor_candidate_fate fate;
  float frequency;            /* every fate */
  double freq_noise;          /* every fate: the vertex's noise it is compared with */
  float x, y;                 /* OUTSIDE_LANDBLOCK: landblock-local position */
  int32_t cell_x, cell_y;     /* ROAD: the cell whose road bits are read */
  float slope;                /* SLOPE, strict mode only: the slope at the position (radians) */
  float min_slope, max_slope; /* SLOPE, strict mode only: the object's limits */
  float angle, scale;         /* NO_MESH: rotation (radians) and scale */
  float rect_min_x, rect_min_y, rect_max_x, rect_max_y; /* FOOTPRINT: the mesh's rectangle */
  /* FOOTPRINT: the building footprint hit; OVERLAP: the earlier placement
   * hit; PLACED: this placement's index in the bake. */
  uint32_t index;
  float z, qw, qz; /* PLACED: height and rotation */
} stavemoor_candidate_report;

/* Return 0 to go on, anything else to stop the walk (the call then answers
 * STAVEMOOR_STOPPED). Either callback may be NULL. */
typedef int (*stavemoor_vertex_fn)(void* user, const stavemoor_vertex_report* report);
typedef int (*stavemoor_candidate_fn)(void* user, const stavemoor_candidate_report* report);

/* Runs the engine over one landblock, reporting every vertex and every
 * candidate in engine order: a vertex, then (for a visited one) each object
 * of its Scene. STAVEMOOR_NO_TERRAIN when the landblock has none. It has no
 * out-pointer: on failure the callbacks may have seen part of the walk. */
STAVEMOOR_C_API stavemoor_status stavemoor_explain(stavemoor_baker* baker, uint16_t landblock,
                                                   stavemoor_mode mode,
                                                   stavemoor_vertex_fn on_vertex,
                                                   stavemoor_candidate_fn on_candidate, void* user);

/* ---- Bake directories ---- */

typedef struct stavemoor_bake_dir stavemoor_bake_dir;

/* Opens a bake directory (scenery-bake --out) and lists it; it stays open,
 * and is read through, until closed: renaming or replacing the path later
 * changes nothing for the handle. On failure `*dir` is NULL. */
STAVEMOOR_C_API stavemoor_status stavemoor_bake_dir_open(const char* path,
                                                         stavemoor_bake_dir** dir);
STAVEMOOR_C_API void stavemoor_bake_dir_close(stavemoor_bake_dir* dir);

/* The landblocks the directory holds placement files for, ascending, as it
 * was listed when opened; the array lives as long as the handle. On failure
 * `*landblocks` is NULL and `*count` 0. */
STAVEMOOR_C_API stavemoor_status stavemoor_bake_dir_landblocks(const stavemoor_bake_dir* dir,
                                                               const uint16_t** landblocks,
                                                               size_t* count);

/* Reads one landblock's placement file strictly: any line the bake would not
 * write byte for byte is an error naming it. STAVEMOOR_NOT_FOUND when the
 * directory has no such file. Free the array with stavemoor_placements_free.
 * On STAVEMOOR_NOT_FOUND and on failure `*placements` is NULL and `*count` 0. */
STAVEMOOR_C_API stavemoor_status stavemoor_bake_dir_read(stavemoor_bake_dir* dir,
                                                         uint16_t landblock,
                                                         stavemoor_placement** placements,
                                                         size_t* count);

/* One problem verify found, about one file of the directory. */
typedef int (*stavemoor_problem_fn)(void* user, const char* file, const char* what);

/* Checks the directory as `stavemoor verify` does, through the open handle:
 * sidecars, the manifest; with `dat_dir` (may be NULL) the archives' digests
 * against the manifest; with `replay` non-zero as well every placement file
 * baked again and compared byte for byte. Each problem goes to `on_problem`
 * (may be NULL), in the order the command prints them; `*problems` (may be
 * NULL) receives their number, all of them even when `on_problem` stops the
 * walk (STAVEMOOR_STOPPED). STAVEMOOR_OK whether or not problems were found;
 * a failure is what stops the check itself (the directory cannot be listed,
 * an archive cannot be read). `jobs` landblocks are checked at once, 1 to
 * 1024 as the command's --jobs (any other number is
 * STAVEMOOR_INVALID_ARGUMENT). On failure `*problems` is 0. */
STAVEMOOR_C_API stavemoor_status stavemoor_bake_dir_verify(const stavemoor_bake_dir* dir,
                                                           const char* dat_dir, int replay,
                                                           unsigned jobs,
                                                           stavemoor_problem_fn on_problem,
                                                           void* user, size_t* problems);

#ifdef __cplusplus
}
#endif

#endif /* STAVEMOOR_H */
