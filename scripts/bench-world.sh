# Sourced by the bench-*.sh scripts that time readers on a generated world:
# their shared options, the build of the commands, the world itself, and the
# median and ratio of their figures.
#   bench_world DEFAULT_WORK "$@"
# sets runs, size, keep_world, work, bin and world, the world generated
# under $work once (kept across runs while its worldgen.log is there).
bench_world() {
  runs=3
  size=retail
  keep_world=0
  work=$1
  bin=
  shift
  while (($#)); do
    case "$1" in
      --runs) runs=$2; shift 2 ;;
      --size) size=$2; shift 2 ;;
      --keep-world) keep_world=1; shift ;;
      --work) work=$2; shift 2 ;;
      --build-dir) bin=$2; shift 2 ;;
      *) echo "usage: $0 [--runs N] [--size retail|medium] [--keep-world] [--work DIR] [--build-dir DIR]" >&2; exit 2 ;;
    esac
  done

  if [[ -z $bin ]]; then
    scripts/install-deps.sh
    bin=build/release
    cmake --preset release >/dev/null
  fi
  cmake --build "$bin" --target scenery-bake scenery-worldgen stavemoor >/dev/null

  world=$work/world-$size
  mkdir -p "$work"
  if [[ ! -f $world/worldgen.log ]]; then
    "$bin/tools/worldgen/scenery-worldgen" --out "$world" --size "$size" --seed 1 2>"$world.log"
    mv "$world.log" "$world/worldgen.log"
  fi
}

# The median of the numbers on stdin, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# A / B to three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
