// LandblockInfo::unpack on any bytes: a failure is BinRead with the context of
// the failing field; an accepted record written back reads back the same.
#include "fuzz_support.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor_dat_writer/landblock_encoder.h"

using stavemoor::dat::DatError;
using stavemoor::dat::landblock::LandblockInfo;
using stavemoor::fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto info = stavemoor::fuzz::decode_and_round_trip(
      {data, size}, [](Input bytes) { return LandblockInfo::unpack(bytes); },
      [](const LandblockInfo& i) { return stavemoor::dat_writer::encode(i); });
  if (info) return 0;
  FUZZ_CHECK(info.error().kind() == DatError::Kind::kBinRead);
  FUZZ_CHECK(info.error().decode_error() && !info.error().decode_error()->context().empty());
  return 0;
}
