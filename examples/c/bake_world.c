/* Bakes a rectangle of landblocks through the C interface into OUT_DIR, as
 * scenery-bake bakes it: placement files, sidecars and manifest (whose tool
 * line names this program), landblocks without terrain skipped. Ctrl-C stops
 * it after the landblock in hand, leaving the finished files and no manifest.
 *
 *   cc -std=c99 bake_world.c -o bake_world $(pkg-config --cflags --libs stavemoor-c)
 *   ./bake_world DAT_DIR ace-compat OUT_DIR 0xA8B3..0xAAB5
 *
 * A usage slip (an unknown mode, a malformed range, an argument the library
 * refuses) exits 2, a failure 1; either is one line on stderr. */
#include <signal.h>
#include <stavemoor.h>
#include <stdio.h>
#include <stdlib.h>

static volatile sig_atomic_t interrupted = 0;

static void on_interrupt(int signal_number) {
  (void)signal_number;
  interrupted = 1;
}

/* Every 1000 landblocks a line on stderr; a Ctrl-C stops the bake. */
static int on_progress(void* user, size_t done, size_t total) {
  (void)user;
  if (done % 1000 == 0)
    fprintf(stderr, "bake_world: %lu of %lu landblocks\n", (unsigned long)done,
            (unsigned long)total);
  return interrupted;
}

/* The library's error on one line, its messages joined by ": "; the exit
 * status of `status`. */
static int fail(stavemoor_status status) {
  size_t i, depth = stavemoor_last_error_depth();
  fputs("bake_world", stderr);
  for (i = 0; i < depth; ++i) fprintf(stderr, ": %s", stavemoor_last_error_at(i));
  fputc('\n', stderr);
  return status == STAVEMOOR_INVALID_ARGUMENT ? 2 : 1;
}

int main(int argc, char** argv) {
  stavemoor_bake_world_options options = {0};
  stavemoor_bake_summary summary;
  stavemoor_status status;
  uint16_t* landblocks;
  unsigned lo = 0x0000, hi = 0xFEFE, x, y;
  size_t count = 0;
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: bake_world DAT_DIR MODE OUT_DIR [0xLO..0xHI]\n");
    return 2;
  }
  if (argc == 5 && (sscanf(argv[4], "%x..%x", &lo, &hi) != 2 || lo > 0xFFFF || hi > 0xFFFF)) {
    fprintf(stderr, "bake_world: landblocks as 0xLO..0xHI, not `%s`\n", argv[4]);
    return 2;
  }
  status = stavemoor_mode_from_name(argv[2], &options.mode);
  if (status != STAVEMOOR_OK) return fail(status);

  /* The rectangle in scenery-bake's order: x outer, y inner. */
  landblocks = malloc(65536 * sizeof *landblocks);
  if (landblocks == NULL) {
    fputs("bake_world: out of memory\n", stderr);
    return 1;
  }
  for (x = lo >> 8; x <= (hi >> 8); ++x)
    for (y = lo & 0xFF; y <= (hi & 0xFF); ++y) landblocks[count++] = (uint16_t)(x << 8 | y);

  options.size = sizeof options;
  options.landblocks = landblocks;
  options.landblock_count = count;
  options.program = "bake-world-c/1.0.0";
  options.progress = on_progress;
  signal(SIGINT, on_interrupt);
  status = stavemoor_bake_world(argv[1], argv[3], &options, &summary);
  free(landblocks);
  if (status == STAVEMOOR_STOPPED) {
    fputs("bake_world: interrupted: the finished files stay, no manifest\n", stderr);
    return 130;
  }
  if (status != STAVEMOOR_OK) return fail(status);
  printf("bake_world: %lu landblocks baked, %lu skipped, with stavemoor %s\n",
         (unsigned long)summary.baked, (unsigned long)summary.skipped, stavemoor_version());
  return 0;
}
