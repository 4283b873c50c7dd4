// SetupModel::unpack on any bytes: a failure is a decode error with a message; an
// accepted record ends inside the bytes, and written back it reads back the same.
#include "fuzz_support.h"
#include "stavemoor/dat/file_type/setup_model.h"
#include "stavemoor_dat_writer/setup_model_encoder.h"

using stavemoor::dat::file_type::SetupModel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = stavemoor::fuzz::decode_and_round_trip(
      {data, size}, stavemoor::fuzz::record_decoder<SetupModel>(),
      [](const SetupModel& r) { return stavemoor::dat_writer::encode(r); });
  FUZZ_CHECK(record || !record.error().message().empty());
  return 0;
}
