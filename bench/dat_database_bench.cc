// Opening a large archive (a million-entry directory) and fetching one record.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "stavemoor/dat/dat_database.h"
#include "stavemoor_dat_writer/archive_writer.h"

namespace {

namespace fs = std::filesystem;
using stavemoor::dat::DatDatabase;

// Times opening a million-record archive and fetching single records from it, with a bare pread as
// the baseline. The three benchmarks share one archive, built by whichever asks for it first. The
// two read benchmarks seed their generators alike, so they visit the same record indexes in the
// same order and their times can be subtracted.
constexpr std::uint32_t kEntries = 1'000'000;
constexpr std::uint32_t kBlockSize = 256;
constexpr std::size_t kRecordSize = kBlockSize - 4;  // one full block each

// Ids rise by 7, so they are distinct, already sorted and have gaps between them.
std::uint32_t record_id(std::uint32_t i) { return 0x01000000 + i * 7; }

// One archive per process, written once and removed at exit.
class BenchArchive {
 public:
  BenchArchive()
      : path_((fs::temp_directory_path() /
               ("dat_database_bench_" + std::to_string(::getpid()) + ".dat"))
                  .string()) {
    // The process id in the name keeps benchmarks running side by side from overwriting each
    // other's archive.
    auto writer = stavemoor::dat_writer::ArchiveWriter::create(path_, {.block_size = kBlockSize});
    if (!writer) std::abort();
    std::vector<std::uint8_t> bytes(kRecordSize);
    for (std::uint32_t i = 0; i < kEntries; ++i) {
      // Byte k of record i is (i + k) mod 256, so neighbouring records differ.
      for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(i + k);
      if (!writer->add(record_id(i), bytes)) std::abort();
    }
    if (!writer->finish()) std::abort();
  }
  ~BenchArchive() { std::remove(path_.c_str()); }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const BenchArchive& archive() {
  // Built on the first call and destroyed at normal exit, which deletes the file.
  static const BenchArchive instance;
  return instance;
}

void BM_OpenMillionEntryArchive(benchmark::State& state) {
  // Taken before the loop so that writing the archive is not timed.
  const std::string& path = archive().path();
  for (auto _ : state) {
    auto db = DatDatabase::open(path);
    if (!db) state.SkipWithError(db.error().to_string().c_str());
    // The database is destroyed at the end of each pass, so closing it is timed too.
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_OpenMillionEntryArchive)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GetFile252Bytes(benchmark::State& state) {
  auto db = DatDatabase::open(archive().path());
  if (!db) {
    state.SkipWithError(db.error().to_string().c_str());
    return;
  }
  std::mt19937 rng(1);
  // Ids are drawn beforehand to keep the generator out of the timing; the loop cycles through
  // these 4096.
  std::vector<std::uint32_t> ids(4096);
  for (auto& id : ids) id = record_id(rng() % kEntries);
  std::size_t next = 0;
  for (auto _ : state) {
    auto bytes = db->get_file(ids[next++ % ids.size()]);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordSize));
}
BENCHMARK(BM_GetFile252Bytes);

// The floor under get_file: one bare 256-byte positioned read of the same blocks.
void BM_BarePread256Bytes(benchmark::State& state) {
  const int fd = ::open(archive().path().c_str(), O_RDONLY | O_CLOEXEC);
  std::mt19937 rng(1);
  std::vector<off_t> positions(4096);
  // Relies on records lying in the order they were added, one block each from byte 512: record 3
  // starts at 512 + 3 * 256 = 1280.
  for (auto& p : positions)
    p = static_cast<off_t>(512 + std::uint64_t{rng() % kEntries} * kBlockSize);
  std::uint8_t block[kBlockSize];
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ::pread(fd, block, sizeof block, positions[next++ % positions.size()]));
  }
  ::close(fd);
}
BENCHMARK(BM_BarePread256Bytes);

}  // namespace
