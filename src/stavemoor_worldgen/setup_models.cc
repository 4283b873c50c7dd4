/*
 * Builds one multi-part model record from its id. The id selects a random stream of its own and,
 * through the plan, a model kind; the parts then come from the plan's mesh pool for that kind, so
 * the plan must be filled first. Nothing is kept between calls, so records can be made in any
 * sequence. Within a call the draws share one stream, so adding or moving a draw changes what
 * follows it in the record.
 */
#include "setup_models.h"

#include <bit>
#include <vector>

#include "rng.h"
#include "trig.h"

namespace stavemoor::worldgen {
namespace {

using dat::file_type::AnimationHook;
using dat::file_type::CylSphere;
using dat::file_type::LightInfo;
using dat::file_type::LocationType;
using dat::file_type::PlacementType;
using dat::file_type::SetupModel;
using dat::graphics::Frame;

// The hook types models use most: sounds, particles, visibility, the
// variable-length one and a few with long payloads.
constexpr std::uint32_t kHookTypes[] = {0x01, 0x02, 0x05, 0x06, 0x0C, 0x0D, 0x0E, 0x13, 0x1A};
constexpr std::uint32_t kPlacementDefault = 0;
constexpr std::uint32_t kPlacementResting = 0x65;

Frame frame_at(float x, float y, float z, double yaw) { return {{x, y, z}, yaw_quaternion(yaw)}; }

AnimationHook make_hook(Rng& rng) {
  AnimationHook hook{.hook_type = kHookTypes[rng.below(std::size(kHookTypes))],
                     .hook_param = rng.below(3),
                     .payload = {}};
  // This payload is one byte, a 16-bit word stored low byte first and, in the long form, two more
  // bytes of which the second is zero.
  if (hook.hook_type == AnimationHook::kVariableType) {
    const bool long_form = rng.chance(0.3);
    const std::uint16_t word = static_cast<std::uint16_t>(rng.below(0x7FFF)) |
                               (long_form ? AnimationHook::kVariableSecondWordBit : 0);
    hook.payload = {static_cast<std::uint8_t>(rng.below(256)), static_cast<std::uint8_t>(word),
                    static_cast<std::uint8_t>(word >> 8)};
    if (long_form)
      hook.payload.insert(hook.payload.end(), {static_cast<std::uint8_t>(rng.below(256)), 0});
    // Zero padding takes the short form from 3 bytes to 4 and the long form from 5 to 8.
    hook.payload.resize(long_form ? 8 : 4, 0);  // alignment to 4 from the hook's first byte
  } else {
    // The size must be set before the fill, which writes just the bytes already there.
    hook.payload.resize(AnimationHook::kPayloadSize[hook.hook_type]);
    rng.fill(hook.payload);
  }
  return hook;
}

// Keeps the float's bit pattern rather than converting its value to an integer.
std::uint32_t float_bits(float v) { return std::bit_cast<std::uint32_t>(v); }

}  // namespace

SetupModel make_setup_model(const WorldPlan& plan, std::uint32_t id) {
  Rng rng = stream(plan.options.seed, Stream::kSetupModel, id);
  const ModelKind kind = plan.setup_kind(id);
  const auto& same_kind = plan.gfx_by_kind[static_cast<std::size_t>(kind)];
  const bool building = kind == ModelKind::kBuilding;

  SetupModel model;
  model.id = id;
  const int parts = building ? rng.range(2, 6) : rng.range(1, 4);
  for (int p = 0; p < parts; ++p) {
    // A kind with no mesh in the plan falls back to a mesh of whatever kind, so the plan needs at
    // least one GfxObj.
    model.parts.push_back(same_kind.empty()
                              ? plan.gfx_id(1 + rng.below(plan.options.gfx_objs))
                              : same_kind[rng.below(static_cast<std::uint32_t>(same_kind.size()))]);
  }
  // Of ten equal outcomes, 0 to 4 set no flag, 5 to 7 set the vectors alone, and 8 and 9 set both.
  // The arrays below are filled to match the flags, one entry per part.
  const std::uint32_t flag_pick = rng.below(10);
  model.flags = flag_pick < 5   ? 0
                : flag_pick < 8 ? SetupModel::kHasPartVectors
                                : SetupModel::kHasPartWords | SetupModel::kHasPartVectors;
  if (model.flags & SetupModel::kHasPartWords) {
    model.part_words.push_back(0xFFFFFFFF);  // the root part has no parent
    // There is at least one part, so this cannot drop the root entry; the added parts get parent
    // 0, the root.
    model.part_words.resize(model.parts.size(), 0);
  }
  if (model.flags & SetupModel::kHasPartVectors)
    model.part_vectors.assign(model.parts.size(), {1, 1, 1});

  const float spread = building ? 8.0f : 1.0f;
  // The condition draws afresh at each test: index 0 passes either way, index 1 passes three times
  // in ten and index 2 fails, giving one or two placements.
  for (int placement = 0; placement < (rng.chance(0.3) ? 2 : 1); ++placement) {
    PlacementType pt;
    // Building parts stay at z 0 and turn by right angles; other parts may sit up to 1 unit high
    // and face any direction.
    for (int p = 0; p < parts; ++p)
      pt.frames.push_back(frame_at(rng.uniformf(-spread, spread), rng.uniformf(-spread, spread),
                                   building ? 0.0f : rng.uniformf(0, 1),
                                   building ? 90.0 * rng.below(4) : rng.uniform(0, 360)));
    const int hooks = rng.chance(0.6) ? 0 : rng.range(1, 3);
    for (int h = 0; h < hooks; ++h) pt.hooks.push_back(make_hook(rng));
    model.placements.emplace(placement == 0 ? kPlacementDefault : kPlacementResting, std::move(pt));
  }
  const int locations = rng.chance(0.7) ? 0 : rng.range(1, 3);
  for (int l = 0; l < locations; ++l)
    model.locations_a.emplace(static_cast<std::uint32_t>(l + 1),
                              LocationType{0, frame_at(0, 0, rng.uniformf(0.5, 3), 0)});
  if (rng.chance(0.1)) model.locations_b.emplace(1u, LocationType{0, frame_at(0, 0, 1, 0)});

  const float radius = building ? rng.uniformf(6, 16) : rng.uniformf(0.5, 4);
  const float height = building ? rng.uniformf(5, 12) : rng.uniformf(0.5, 10);
  if (kind == ModelKind::kTree)
    model.cyl_spheres.push_back(CylSphere{{0, 0, 0}, radius * 0.15f, height * 0.5f});
  const int spheres = rng.range(building ? 1 : 0, 2);
  // Spheres shrink as they rise: height 9 and radius 4 give centres at z 3 and 6 with radii 4 and
  // 2.
  for (int s = 0; s < spheres; ++s)
    model.spheres.push_back({{0, 0, height * (s + 1) / 3}, radius / static_cast<float>(s + 1)});
  model.raw_words = {float_bits(height), float_bits(radius), float_bits(0.5f), float_bits(0.5f)};
  model.sphere_a = {{0, 0, height / 2}, radius};
  model.sphere_b = {{0, 0, height / 2}, radius * 1.1f};
  if (rng.chance(0.05)) {
    model.lights.emplace(0u, LightInfo{.viewer_space_location = frame_at(0, 0, height, 0),
                                       .color = 0xFFFFE0B0,
                                       .intensity = rng.uniformf(0.5, 2),
                                       .falloff = rng.uniformf(4, 12),
                                       .cone_angle = 0});
  }
  // Motion table, sound table, physics script table and two defaults, as optional ids.
  constexpr std::uint32_t kTrailingKinds[5] = {0x09000000, 0x20000000, 0x34000000, 0x33000000,
                                               0x33000000};
  constexpr double kTrailingChance[5] = {0.35, 0.2, 0.1, 0.05, 0.05};
  // A successful draw gives the kind's base plus 1 to 800; a failed one leaves the entry
  // untouched.
  for (int t = 0; t < 5; ++t)
    if (rng.chance(kTrailingChance[t]))
      model.trailing_ids[t] = kTrailingKinds[t] + 1 + rng.below(800);
  return model;
}

}  // namespace stavemoor::worldgen
