// Opening the world model, its info answer and the error answer.
#include "world_state.h"

namespace stavemoor::serve {

// The error's chain is given twice: joined with ": " as one sentence for a reader, and link by
// link as an array for a program.
Answer json_error(int status, const Error& error) {
  Json chain = Json::array();
  for (const std::string& link : error.chain()) chain.push_back(link);
  const Json body{{"status", status},
                  {"error", fmt::format("{}", fmt::join(error.chain(), ": "))},
                  {"chain", std::move(chain)}};
  return {status, std::string(kJson), shared(dump_json(body))};
}

World::World(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is a complete type, as the unique_ptr needs to destroy it.
World::~World() = default;

Result<std::unique_ptr<World>> World::open(const WorldOptions& options) {
  auto state = std::make_unique<State>(options);
  const std::string dat_dir = options.dat_dir;
  const std::uint32_t region = options.region_id;
  STAVEMOOR_ASSIGN_OR_RETURN(
      state->pool,
      BakerPool::open([dat_dir, region] { return baker::Baker::open(dat_dir, region); },
                      options.renderers));
  {
    // The braces end this lease before the bakes are opened, so its slot is free again for
    // whatever follows.
    STAVEMOOR_ASSIGN_OR_RETURN(auto lease, state->pool->lease());
    // The box starts inverted, with the lows at 255 and the highs at 0. The first landblock sets
    // both ends, and without any terrain the low x stays above the high x, so the bounds are left
    // unset below.
    std::array<int, 4> b{0xFF, 0xFF, 0, 0};
    for (const auto& [id, entry] : lease->cell().directory()) {
      const auto terrain_of = dat::landblock::landblock_of_terrain_id(id);
      if (!terrain_of) continue;
      const std::uint16_t lb = *terrain_of;
      state->terrain.set(lb);
      b[0] = std::min(b[0], landblock_x(lb)), b[1] = std::min(b[1], landblock_y(lb));
      b[2] = std::max(b[2], landblock_x(lb)), b[3] = std::max(b[3], landblock_y(lb));
    }
    if (b[0] <= b[2]) state->bounds = b;
    state->terrain_names = terrain_type_names(lease->region());
    state->colours = terrain_colours(state->terrain_names);
  }
  // A directory that is not a bake, or cannot be listed, is reported now,
  // not on each request.
  for (const auto& [path, dir, manifest] :
       {std::tuple(&options.bake_dir, &state->bake, &state->bake_manifest),
        std::tuple(&options.compare_dir, &state->compare, &state->compare_manifest)}) {
    if (!*path) continue;
    STAVEMOOR_ASSIGN_OR_RETURN(OpenedBake opened, open_bake(**path));
    dir->emplace(std::move(opened.dir));
    *manifest = std::move(opened.manifest);
  }
  // Needs both directories from the loop above. A failure here fails the opening, so the server
  // does not start with a diff it cannot count.
  if (state->compare && state->bake) {
    STAVEMOOR_ASSIGN_OR_RETURN(state->diff_overview,
                               state->make_diff_overview(&state->opening_counts));
  }
  state->info = shared(state->info_body());
  // Comes after the steps that can return an error, so a failed opening has no digesting thread to
  // wait for.
  if (options.tile_etags) state->start_tile_version();
  return std::unique_ptr<World>(new World(std::move(state)));
}

Answer World::info() const { return {200, std::string(kJson), state_->info}; }

}  // namespace stavemoor::serve
