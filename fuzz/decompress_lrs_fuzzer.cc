// decompress_lrs on any payload: it never fails, never exceeds the declared
// size nor what the source can produce, and reserves nothing the source
// cannot justify.
#include "decompress.h"
#include "fuzz_support.h"

using stavemoor::fuzz::Bytes;
using stavemoor::fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input payload(data, size);
  const Bytes out = stavemoor::dat::decompress_lrs(payload);
  if (size < 4) {
    FUZZ_CHECK(out == Bytes(payload.begin(), payload.end()));
    return 0;
  }
  // Each source byte is a flag, a literal or half of a back-reference of at most 17 bytes.
  const std::uint64_t producible = std::uint64_t{size - 4} * 17 / 2 + 1;
  FUZZ_CHECK(out.size() <= stavemoor::fuzz::read_u32_le(payload));
  FUZZ_CHECK(out.size() <= producible);
  FUZZ_CHECK(out.capacity() <= 2 * producible + 16);
  return 0;
}
