/*
 * Picks the colours and marker shapes that the pictures draw with. Terrain is coloured by a word
 * in its name, or by its type number when no word matches. Objects are coloured by a hash of their
 * id or by their rank, and rejected objects by their fate. The functions depend on nothing but
 * their arguments and constant tables, so the picture and the page agree when they ask for the
 * same thing.
 */
#include "stavemoor/pictures/palette.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace stavemoor::pictures::palette {
namespace {

struct NamedColour {
  std::string_view word;  // lower case, found anywhere in the name
  Rgb colour;
};

// First match wins, so the more particular words come first.
constexpr NamedColour kNamedTerrain[] = {
    {"ocean", {40, 80, 150}},     {"sea", {40, 80, 150}},      {"lagoon", {60, 120, 170}},
    {"lake", {55, 105, 170}},     {"shallow", {90, 150, 190}}, {"river", {70, 125, 190}},
    {"stream", {80, 140, 200}},   {"water", {60, 110, 180}},   {"ice", {215, 230, 240}},
    {"glacier", {220, 235, 245}}, {"snow", {240, 244, 248}},   {"tidal", {170, 165, 140}},
    {"beach", {225, 210, 160}},   {"dune", {230, 205, 140}},   {"sand", {225, 205, 150}},
    {"desert", {205, 175, 120}},  {"badland", {175, 120, 85}}, {"cinder", {90, 80, 80}},
    {"ash", {130, 125, 120}},     {"basalt", {80, 80, 85}},    {"scree", {150, 145, 135}},
    {"shale", {120, 120, 125}},   {"rock", {135, 130, 125}},   {"stone", {150, 140, 125}},
    {"marsh", {95, 115, 80}},     {"bog", {85, 95, 65}},       {"swamp", {85, 105, 70}},
    {"mud", {120, 100, 75}},      {"moss", {95, 135, 75}},     {"wood", {60, 110, 55}},
    {"forest", {50, 100, 50}},    {"grass", {120, 165, 85}},   {"meadow", {135, 180, 95}},
    {"heath", {140, 130, 90}},    {"farm", {175, 165, 95}},    {"clay", {175, 115, 85}},
    {"earth", {165, 140, 100}},   {"dirt", {150, 120, 85}},    {"paving", {175, 170, 160}},
};

// 32 distinguishable, muted colours for types whose name says nothing.
constexpr std::array<Rgb, 32> kTerrainByIndex{{
    {128, 128, 120}, {130, 170, 90},  {225, 235, 240}, {95, 140, 70},   {100, 120, 85},
    {125, 105, 80},  {85, 85, 90},    {180, 165, 100}, {165, 140, 100}, {145, 130, 95},
    {225, 200, 140}, {220, 205, 160}, {195, 170, 120}, {115, 115, 125}, {150, 145, 135},
    {240, 242, 246}, {70, 125, 190},  {55, 105, 170},  {90, 150, 190},  {60, 120, 170},
    {40, 80, 150},   {60, 110, 60},   {80, 140, 200},  {170, 165, 140}, {175, 115, 85},
    {130, 125, 120}, {95, 85, 85},    {210, 228, 238}, {95, 135, 75},   {85, 95, 65},
    {175, 120, 85},  {175, 170, 160},
}};

// After Kelly's colours of maximum contrast, without white, black and the
// greys and buffs that vanish on the ground.
constexpr std::array<Rgb, kObjectColours> kObjects{{
    {243, 195, 0},
    {135, 86, 146},
    {243, 132, 0},
    {161, 202, 241},
    {190, 0, 50},
    {0, 136, 86},
    {230, 143, 172},
    {0, 103, 165},
    {136, 45, 23},
    {141, 182, 0},
    {0, 190, 190},
    {96, 78, 151},
}};

}  // namespace

// Table order decides between several matches: "Frozen Lake Ice" takes the colour of "lake", which
// is listed before "ice". An empty or unmatched name falls back on the number, where type 33 wraps
// to entry 1.
Rgb terrain(std::uint32_t type, std::string_view name) {
  std::string lower(name);
  // std::tolower is undefined for negative values other than EOF, so the bytes pass through
  // unsigned char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const NamedColour& n : kNamedTerrain)
    if (lower.find(n.word) != std::string::npos) return n.colour;
  return kTerrainByIndex[type % kTerrainByIndex.size()];
}

Rgb object(std::uint32_t obj_id) {
  // Neighbouring ids (a family of models) should not share a colour.
  const std::uint32_t mixed = (obj_id ^ (obj_id >> 7)) * 0x9E3779B1u;
  // The multiplication carries differences in the low bits upwards, so the index comes from the
  // high half of the product.
  return kObjects[(mixed >> 16) % kObjects.size()];
}

// The colour changes with each rank and the shape after a full round of colours. With 12 colours,
// rank 13 is the second colour on a square, and styles repeat from rank 48.
ObjectStyle object_style(std::size_t rank) {
  constexpr Marker kMarkers[] = {Marker::kDisc, Marker::kSquare, Marker::kTriangle,
                                 Marker::kDiamond};
  return {kObjects[rank % kObjectColours], kMarkers[(rank / kObjectColours) % std::size(kMarkers)]};
}

// The weights add up to 1000, so the threshold is a lightness of 110 out of 255. {190, 0, 50}
// gives 62510 and a light rim; {243, 195, 0} gives 187122 and an ink one.
Rgb edge(Rgb c) {
  // Perceived lightness (Rec. 601 weights): dark colours get a light rim.
  return c.r * 299 + c.g * 587 + c.b * 114 < 110000 ? Rgb{250, 250, 250} : kInk;
}

Rgb fate(scenery_bake::ObjectFate fate) {
  using scenery_bake::ObjectFate;
  switch (fate) {
    case ObjectFate::kFrequency:
      return {200, 200, 200};
    case ObjectFate::kNotScenery:
      return {160, 160, 160};
    case ObjectFate::kOutsideLandblock:
      return {255, 255, 255};
    case ObjectFate::kRoad:
      return {140, 0, 0};
    case ObjectFate::kSlope:
      return {154, 99, 36};
    case ObjectFate::kNoMesh:
      return {0, 0, 0};
    case ObjectFate::kFootprint:
      return {255, 225, 25};
    case ObjectFate::kOverlap:
      return {240, 50, 230};
    // Not a rejection, so it has no colour of its own and leaves through the final return.
    case ObjectFate::kPlaced:
      break;
  }
  return {0, 0, 0};
}

}  // namespace stavemoor::pictures::palette
