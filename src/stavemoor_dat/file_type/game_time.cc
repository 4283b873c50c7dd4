/*
 * Decodes the calendar part of a region record: a start value, three words, a name, then counted
 * lists of times of day, day names and seasons. The readers share the caller's cursor and consume
 * fields strictly in stored order. The first failed read ends the decode with its error.
 */
#include "stavemoor/dat/file_type/game_time.h"

#include "stavemoor/common/error.h"
#include "utils.h"

namespace stavemoor::dat::file_type {
namespace {

// Bytes read by the smallest entry (empty text), to bound a declared count.
constexpr std::uint64_t kMinTimeOfDaySize = 4 + 4 + 2;
// The minimums leave out alignment after the text. At 10 bytes per time of day, 45 remaining bytes
// can hold at most 4 entries.
constexpr std::uint64_t kMinTextSize = 2;
constexpr std::uint64_t kMinSeasonSize = 4 + 2;

DecodeResult<TimeOfDay> read_time_of_day(Cursor& c) {
  TimeOfDay t;
  STAVEMOOR_ASSIGN_OR_RETURN(t.word, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t flag, c.read_u32());
  // Any nonzero flag means night; the stored value itself is not kept.
  t.is_night = flag != 0;
  STAVEMOOR_ASSIGN_OR_RETURN(t.name, read_pstring16_aligned(c));
  return t;
}

}  // namespace

DecodeResult<Season> Season::read(Cursor& c) {
  Season s;
  STAVEMOOR_ASSIGN_OR_RETURN(s.word, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(s.name, read_pstring16_aligned(c));
  return s;
}

DecodeResult<GameTime> GameTime::read(Cursor& c) {
  GameTime g;
  STAVEMOOR_ASSIGN_OR_RETURN(g.zero_time, c.read_u64());
  STAVEMOOR_ASSIGN_OR_RETURN(g.words, read_words<3>(c));
  STAVEMOOR_ASSIGN_OR_RETURN(g.name, read_pstring16_aligned(c));
  STAVEMOOR_ASSIGN_OR_RETURN(g.times_of_day,
                             read_counted_list(c, kMinTimeOfDaySize, read_time_of_day));
  STAVEMOOR_ASSIGN_OR_RETURN(g.day_names,
                             read_counted_list(c, kMinTextSize, read_pstring16_aligned));
  STAVEMOOR_ASSIGN_OR_RETURN(g.seasons, read_counted_list(c, kMinSeasonSize, Season::read));
  return g;
}

}  // namespace stavemoor::dat::file_type
