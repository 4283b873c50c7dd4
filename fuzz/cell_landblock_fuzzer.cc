// CellLandblock::unpack on any bytes: only a record shorter than its 251 read
// bytes fails, with BinRead; an accepted landblock written back reads back the same.
#include "fuzz_support.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor_dat_writer/landblock_encoder.h"

using stavemoor::dat::DatError;
using stavemoor::dat::landblock::CellLandblock;
using stavemoor::fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto landblock = stavemoor::fuzz::decode_and_round_trip(
      {data, size}, [](Input bytes) { return CellLandblock::unpack(bytes); },
      [](const CellLandblock& lb) { return stavemoor::dat_writer::encode(lb); });
  const bool long_enough = size >= stavemoor::dat::landblock::kCellLandblockSize - 1;
  FUZZ_CHECK(landblock.has_value() == long_enough);
  FUZZ_CHECK(landblock || landblock.error().kind() == DatError::Kind::kBinRead);
  return 0;
}
