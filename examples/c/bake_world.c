/* Bakes a rectangle of landblocks through the C interface and writes each
 * landblock's lines to OUT_DIR/0x<LB>.scenery.jsonl, as scenery-bake names
 * its files (landblocks without terrain are skipped, as it skips them).
 *
 *   cc -std=c99 bake_world.c -o bake_world $(pkg-config --cflags --libs stavemoor-c)
 *   ./bake_world DAT_DIR ace-compat OUT_DIR 0xA8B3..0xAAB5
 *
 * A usage slip (an unknown mode, a malformed range, an argument the library
 * refuses) exits 2, a failure 1; either is one line on stderr. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stavemoor.h>

/* The library's error on one line, its messages joined by ": "; the exit
 * status of `status`. */
static int fail(stavemoor_status status) {
  size_t i, depth = stavemoor_last_error_depth();
  fputs("bake_world", stderr);
  for (i = 0; i < depth; ++i) fprintf(stderr, ": %s", stavemoor_last_error_at(i));
  fputc('\n', stderr);
  return status == STAVEMOOR_INVALID_ARGUMENT ? 2 : 1;
}

/* Writes one landblock's file; 0 on success. */
static int write_landblock(stavemoor_baker* baker, unsigned lb, stavemoor_mode mode,
                           const char* out_dir, unsigned* baked) {
  stavemoor_placement* placements;
  size_t count, i;
  char path[4096], line[STAVEMOOR_LINE_CAPACITY];
  FILE* file;
  stavemoor_status status = stavemoor_bake(baker, (uint16_t)lb, mode, &placements, &count);
  if (status == STAVEMOOR_NO_TERRAIN) return 0;
  if (status != STAVEMOOR_OK) return fail(status);
  snprintf(path, sizeof path, "%s/0x%04X.scenery.jsonl", out_dir, lb);
  file = fopen(path, "wb");
  if (file == NULL) {
    stavemoor_placements_free(placements);
    fprintf(stderr, "bake_world: %s: %s\n", path, strerror(errno));
    return 1;
  }
  for (i = 0; i < count; ++i) {
    size_t length = stavemoor_format_line(&placements[i], line, sizeof line);
    fwrite(line, 1, length, file);
  }
  stavemoor_placements_free(placements);
  ++*baked;
  return fclose(file) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  stavemoor_baker* baker;
  stavemoor_mode mode;
  stavemoor_status status;
  unsigned lo = 0x0000, hi = 0xFEFE, x, y, baked = 0;
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: bake_world DAT_DIR MODE OUT_DIR [0xLO..0xHI]\n");
    return 2;
  }
  if (argc == 5 && sscanf(argv[4], "%x..%x", &lo, &hi) != 2) {
    fprintf(stderr, "bake_world: landblocks as 0xLO..0xHI, not `%s`\n", argv[4]);
    return 2;
  }
  status = stavemoor_mode_from_name(argv[2], &mode);
  if (status != STAVEMOOR_OK) return fail(status);
  status = stavemoor_baker_open(argv[1], STAVEMOOR_DEFAULT_REGION, &baker);
  if (status != STAVEMOOR_OK) return fail(status); /* baker is NULL: nothing to close */
  for (x = lo >> 8; x <= (hi >> 8); ++x) {
    for (y = lo & 0xFF; y <= (hi & 0xFF); ++y) {
      if (write_landblock(baker, x << 8 | y, mode, argv[3], &baked) != 0) {
        stavemoor_baker_close(baker);
        return 1;
      }
    }
  }
  stavemoor_baker_close(baker);
  printf("bake_world: %u landblocks baked with stavemoor %s\n", baked, stavemoor_version());
  return 0;
}
