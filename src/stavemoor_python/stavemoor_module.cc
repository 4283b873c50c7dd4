// The compiled part of the Python package `stavemoor` (stavemoor._core): the
// baker, explain, the placement line writer and the bake directory over the
// C++ libraries. Placements travel as NumPy structured arrays whose records
// are the engine's own, so an array is one copy of the bake's vector.
#include <fmt/format.h>
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/bake_reading.h"
#include "stavemoor/bake_dir/bake_world.h"
#include "stavemoor/bake_dir/verify.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/baker/user_words.h"
#include "stavemoor/common/error.h"
#include "stavemoor/common/text.h"
#include "stavemoor/common/version.h"
#include "stavemoor/record_json/explain_lines.h"
#include "stavemoor/record_json/json_values.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/placement.h"

namespace py = pybind11;
namespace sb = stavemoor::scenery_bake;
using Placement = sb::Placement;

// An integer argument as the caller gave it: any object, checked by the
// function that takes it, so that every integer-like value (int, NumPy
// integers, anything with __index__) is taken and anything else refused with
// stavemoor.ArgumentError. Signatures show it as `int`.
struct IntArg {
  py::object value;
};

// Placements as the caller gave them, checked by the function that takes
// them (a TypeError for anything but placement records).
struct RecordsArg {
  py::object value;
};

namespace pybind11::detail {
// Takes any object as it is; `Name` is what signatures show.
template <typename Arg>
struct any_object_caster {
  bool load(handle source, bool) {
    value.value = reinterpret_borrow<object>(source);
    return true;
  }
  static handle cast(const Arg& from, return_value_policy, handle) { return from.value.inc_ref(); }
  Arg value;
  operator Arg*() { return &value; }
  operator Arg&() { return value; }
  template <typename T>
  using cast_op_type = movable_cast_op_type<T>;
};
template <>
struct type_caster<IntArg> : any_object_caster<IntArg> {
  static constexpr auto name = const_name("int");
};
template <>
struct type_caster<RecordsArg> : any_object_caster<RecordsArg> {
  static constexpr auto name = const_name("numpy.ndarray");
};
}  // namespace pybind11::detail

namespace {

// stavemoor.Error and stavemoor.ArgumentError, made when the module loads,
// and a subclass of Error for every other kind of failure.
PyObject* g_error = nullptr;
PyObject* g_argument_error = nullptr;
std::array<PyObject*, stavemoor::kErrorKindCount> g_kind_errors{};

// "archive_missing" -> "ArchiveMissingError".
std::string class_name_of(stavemoor::ErrorKind kind) {
  std::string out;
  bool upper = true;
  for (const char c : stavemoor::to_string(kind)) {
    if (c == '_') {
      upper = true;
    } else {
      out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    }
  }
  return out + "Error";
}

// Raises `type` with the report as its text and the chain as `.chain`.
[[noreturn]] void raise(PyObject* type, const stavemoor::Error& raw) {
  const stavemoor::baker::UserReport report =
      stavemoor::baker::user_report(raw);  // as the command prints it
  py::object instance =
      py::reinterpret_borrow<py::object>(type)(report.text, py::cast(report.chain));
  PyErr_SetObject(type, instance.ptr());
  throw py::error_already_set();
}
// The class of the error's kind: stavemoor.RecordCorruptError, ...
[[noreturn]] void raise_error(const stavemoor::Error& error) {
  PyObject* type = g_kind_errors[static_cast<std::size_t>(error.kind())];
  raise(type ? type : g_error, error);
}
[[noreturn]] void raise_argument(std::string text) {
  raise(g_argument_error, stavemoor::Error(std::move(text)));
}
[[noreturn]] void raise_argument(const stavemoor::Error& error) { raise(g_argument_error, error); }

template <typename T>
T value_or_raise(stavemoor::Result<T>&& result) {
  if (!result) raise_error(result.error());
  return std::move(*result);
}

sb::BakeMode parse_mode(const std::string& name) {
  auto mode = sb::parse_mode_name(name);
  if (!mode) raise_argument(mode.error());
  return *mode;
}

// The value of an integer-like object within [low, high]; nothing for one
// that is no integer (bool included: True is no landblock) or lies outside.
std::optional<long long> integer_in(const py::object& value, long long low, long long high) {
  if (PyBool_Check(value.ptr()) ||
      py::isinstance(value, py::module_::import("numpy").attr("bool_")))
    return std::nullopt;
  PyObject* index = PyNumber_Index(value.ptr());
  if (index == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  if (overflow != 0 || number < low || number > high) return std::nullopt;
  return number;
}

std::string repr_text(const py::handle& value) { return py::repr(value).cast<std::string>(); }

std::uint16_t parse_landblock(const IntArg& landblock) {
  const auto lb = integer_in(landblock.value, 0, 0xFFFF);
  if (!lb)
    raise_argument("a landblock is an integer from 0x0000 to 0xFFFF, not " +
                   repr_text(landblock.value));
  return static_cast<std::uint16_t>(*lb);
}

unsigned parse_jobs(const IntArg& jobs) {
  const auto n = integer_in(jobs.value, 1, stavemoor::bake_dir::kMaxVerifyJobs);
  if (!n) raise_argument(stavemoor::bake_dir::verify_jobs_refused(repr_text(jobs.value)));
  return static_cast<unsigned>(*n);
}

std::string path_text(const std::filesystem::path& path) { return path.string(); }

// A placement array in its public name: numpy.ndarray, not the C++ record.
py::array to_array(const std::vector<Placement>& placements) {
  py::array_t<Placement> array(static_cast<py::ssize_t>(placements.size()));
  if (!placements.empty())
    std::memcpy(array.mutable_data(), placements.data(), placements.size() * sizeof(Placement));
  return array;
}

// How often a long call looks for Ctrl-C while its work runs on a thread of
// its own: well inside the tenth of a second a user waits for an answer.
constexpr auto kSignalPoll = std::chrono::milliseconds(20);

// Runs work(cancel) on a thread of its own, the GIL released, while this
// thread runs Python's signal handlers and then poll() every kSignalPoll: a
// handler or a poll that raises (KeyboardInterrupt for Ctrl-C) sets
// `cancel`, which the work honours within a file or a chunk, and the
// exception is raised once the work has stopped. Only the main thread runs
// handlers; elsewhere only poll() can stop the work.
template <typename Work, typename Poll>
auto interruptible(Work&& work, Poll&& poll)
    -> decltype(work(std::declval<const std::atomic<bool>&>())) {
  using Answer = decltype(work(std::declval<const std::atomic<bool>&>()));
  std::atomic<bool> cancel{false};
  std::optional<Answer> answer;
  std::exception_ptr thrown;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::optional<py::error_already_set> interrupted;
  {
    py::gil_scoped_release released;
    std::thread worker([&] {
      try {
        answer.emplace(work(cancel));
      } catch (...) {
        thrown = std::current_exception();
      }
      const std::scoped_lock lock(mutex);
      done = true;
      finished.notify_all();
    });
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, kSignalPoll, [&] { return done; })) {
      if (interrupted) continue;
      lock.unlock();
      {
        py::gil_scoped_acquire held;
        try {
          if (PyErr_CheckSignals() != 0) throw py::error_already_set();
          poll();
        } catch (py::error_already_set& raised) {
          // A fresh exception each time round: the checker takes the loop's for one.
          interrupted.emplace(std::move(raised));  // NOLINT(bugprone-use-after-move)
          cancel.store(true);
        }
      }
      lock.lock();
    }
    lock.unlock();
    worker.join();
  }
  if (interrupted) throw std::move(*interrupted);
  if (thrown) std::rethrow_exception(thrown);
  return std::move(*answer);
}

template <typename Work>
auto interruptible(Work&& work) -> decltype(work(std::declval<const std::atomic<bool>&>())) {
  return interruptible(std::forward<Work>(work), [] {});
}

// The lines as `stavemoor explain` prints them, read back by json.loads:
// the test compares them with the command's output read the same way.
py::list explain_objects(const std::vector<stavemoor::record_json::Json>& lines) {
  const py::object loads = py::module_::import("json").attr("loads");
  py::list out;
  for (const auto& line : lines) out.append(loads(stavemoor::record_json::dump_json(line)));
  return out;
}

// One baker and the lock that keeps two Python threads from sharing it at
// once (the GIL is released while it bakes).
class PyBaker {
 public:
  PyBaker(const std::filesystem::path& dat_dir, std::uint32_t region_id) {
    const std::string dir = path_text(dat_dir);
    if (auto refused = stavemoor::baker::check_dat_dir(dir); !refused)
      raise_argument(refused.error());
    auto opened = [&] {
      py::gil_scoped_release released;
      return stavemoor::baker::Baker::open(dir, region_id);
    }();
    baker_.emplace(value_or_raise(std::move(opened)));
  }

  std::uint32_t region_id() const { return baker_->region_id(); }

  std::optional<py::array> bake(const IntArg& landblock, const std::string& mode_name) {
    const std::uint16_t lb = parse_landblock(landblock);
    const sb::BakeMode mode = parse_mode(mode_name);
    auto baked = [&] {
      py::gil_scoped_release released;
      const std::scoped_lock lock(mutex_);
      return baker_->bake(lb, mode);
    }();
    auto result = value_or_raise(std::move(baked));
    if (!result) return std::nullopt;
    return to_array(result->placements);
  }

  py::iterator explain(const IntArg& landblock, const std::string& mode_name, bool all) {
    const std::uint16_t lb = parse_landblock(landblock);
    const stavemoor::record_json::ExplainOptions options{
        .landblock = lb, .mode = parse_mode(mode_name), .all = all};
    auto explained = [&] {
      py::gil_scoped_release released;
      const std::scoped_lock lock(mutex_);
      return stavemoor::record_json::explain_landblock(*baker_, options);
    }();
    if (!explained) raise_error(std::move(explained).error().context(fmt_explain(lb)));
    if (!*explained) return py::iter(py::list());
    return py::iter(explain_objects((*explained)->lines));
  }

 private:
  static std::string fmt_explain(std::uint16_t lb) {
    char text[32];
    std::snprintf(text, sizeof text, "explain landblock 0x%04X", lb);
    return text;
  }

  std::optional<stavemoor::baker::Baker> baker_;
  std::mutex mutex_;
};

// Only placement records are lines: an array of exactly PLACEMENT_DTYPE, or
// one of its records. Anything else (a list, an array of another dtype) is a
// TypeError naming its type: NumPy would cast [1, 2] to two records whose
// every field is 1, lines no bake writes.
py::array_t<Placement, py::array::c_style> placement_records(const RecordsArg& given) {
  const py::object& placements = given.value;
  const py::module_ numpy = py::module_::import("numpy");
  const bool records = py::isinstance(placements, numpy.attr("ndarray")) ||
                       py::isinstance(placements, numpy.attr("void"));
  if (records && py::object(placements.attr("dtype")).equal(py::dtype::of<Placement>()))
    return numpy.attr("ascontiguousarray")(placements).attr("reshape")(-1);
  std::string what = py::str(py::type::handle_of(placements).attr("__qualname__"));
  if (records) what += " of dtype " + py::str(placements.attr("dtype")).cast<std::string>();
  throw py::type_error(
      "expected placements: an array of stavemoor.PLACEMENT_DTYPE or one of its "
      "records, not " +
      what);
}

std::string format_lines(const RecordsArg& records) {
  const auto placements = placement_records(records);
  return stavemoor::baker::format_placement_lines(
      {placements.data(), static_cast<std::size_t>(placements.size())});
}

using BakeFiles = std::vector<std::pair<std::uint16_t, std::vector<Placement>>>;

// Every placement file of the directory, through one open descriptor, by
// the policy every reader follows: a directory with neither a manifest nor a
// placement file (a DAT directory, a mistyped path) is not an empty bake but
// no bake at all, and a damaged manifest is refused.
stavemoor::Result<BakeFiles> read_bake_files(const std::string& path,
                                             const std::atomic<bool>& cancel) {
  STAVEMOOR_ASSIGN_OR_RETURN(const stavemoor::bake_dir::OpenedBake bake,
                             stavemoor::bake_dir::open_bake(path));
  const stavemoor::bake_dir::BakeDir& dir = bake.dir;
  STAVEMOOR_ASSIGN_OR_RETURN(const std::vector<std::uint16_t> landblocks, dir.landblocks());
  BakeFiles files;
  for (const std::uint16_t lb : landblocks) {
    if (cancel.load())
      return std::unexpected(
          stavemoor::Error(stavemoor::ErrorKind::kCancelled, "read_bake_dir cancelled"));
    STAVEMOOR_ASSIGN_OR_RETURN(auto read, dir.read_placements(lb));
    if (read) files.emplace_back(lb, std::move(*read));  // gone since listed: as if it never was
  }
  return files;
}

std::map<std::uint16_t, py::array> read_bake_dir(const std::filesystem::path& path) {
  const std::string dir = path_text(path);
  BakeFiles files = value_or_raise(
      interruptible([&](const std::atomic<bool>& cancel) { return read_bake_files(dir, cancel); }));
  std::map<std::uint16_t, py::array> out;
  for (const auto& [lb, placements] : files) out.emplace(lb, to_array(placements));
  return out;
}

struct PyVerifyReport {
  std::vector<std::pair<std::string, std::string>> problems;
  std::size_t placement_files = 0;
  std::size_t sidecars = 0;
  bool archives_checked = false;
  std::size_t replayed = 0;
  std::optional<py::dict> manifest;
};

PyVerifyReport verify(const std::filesystem::path& path,
                      const std::optional<std::filesystem::path>& dat_dir, bool replay,
                      const IntArg& jobs) {
  if (replay && !dat_dir) raise_argument("verify: replay needs the archives (dat_dir)");
  stavemoor::bake_dir::VerifyOptions options;
  options.out_dir = path_text(path);
  if (dat_dir) options.dat_dir = path_text(*dat_dir);
  options.replay = replay;
  options.jobs = parse_jobs(jobs);
  if (auto refused = stavemoor::bake_dir::check_verify_options(options); !refused)
    raise_argument(refused.error());
  auto report = value_or_raise(interruptible([&](const std::atomic<bool>& cancel) {
    options.cancel = &cancel;
    return stavemoor::bake_dir::verify_bake_dir(options);
  }));
  PyVerifyReport out;
  for (auto& p : report.problems) out.problems.emplace_back(std::move(p.file), std::move(p.what));
  out.placement_files = report.placement_files;
  out.sidecars = report.sidecars;
  out.archives_checked = report.archives_checked;
  out.replayed = report.replayed;
  if (report.manifest) {
    const auto& m = *report.manifest;
    py::dict manifest;
    manifest["portal_sha256"] = m.portal_hash;
    manifest["cell_sha256"] = m.cell_hash;
    manifest["local_sha256"] = m.local_hash;
    manifest["tool_version"] = m.tool_version;
    manifest["region_id"] = m.region_id;
    manifest["mode"] = std::string(sb::to_string(m.mode));
    manifest["baked"] = m.baked;
    manifest["skipped"] = m.skipped;
    out.manifest = std::move(manifest);
  }
  return out;
}

struct PyBakeSummary {
  std::size_t baked = 0;
  std::uint64_t skipped = 0;
  std::uint64_t placements = 0;
};

// The landblocks of an iterable of integers, in its order; a text is no list
// of landblocks, though Python would iterate its characters.
std::vector<std::uint16_t> parse_landblocks(const py::object& given) {
  if (py::isinstance<py::str>(given) || py::isinstance<py::bytes>(given) ||
      !py::hasattr(given, "__iter__"))
    raise_argument("landblocks: expected an iterable of landblock integers, not " +
                   repr_text(given));
  std::vector<std::uint16_t> landblocks;
  for (const py::handle item : given)
    landblocks.push_back(parse_landblock(IntArg{py::reinterpret_borrow<py::object>(item)}));
  return landblocks;
}

// Counts the landblocks done, for the calling thread to report.
class CountingObserver : public stavemoor::bake_dir::BakeObserver {
 public:
  bool landblock_done(const stavemoor::bake_dir::BakeProgress& progress) override {
    done_.store(progress.done, std::memory_order_relaxed);
    return true;
  }
  std::size_t done() const { return done_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> done_{0};
};

PyBakeSummary bake_world(const std::filesystem::path& dat_dir, const std::filesystem::path& out_dir,
                         const py::object& landblocks, const std::string& mode_name,
                         const py::object& progress, std::uint32_t region_id,
                         const std::optional<std::string>& program) {
  namespace bd = stavemoor::bake_dir;
  bd::BakeWorldOptions options{
      .dat_dir = path_text(dat_dir),
      .out_dir = path_text(out_dir),
      .landblocks = parse_landblocks(landblocks),
      .region_id = region_id,
      .mode = parse_mode(mode_name),
      .program =
          program ? *program : fmt::format("stavemoor-python/{}", stavemoor::project_version()),
      .cancel = nullptr};
  if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
    raise_argument("progress: expected a callable taking (done, total), not " +
                   repr_text(progress));
  if (auto refused = bd::check_bake_world_options(options); !refused)
    raise_argument(refused.error());

  CountingObserver observer;
  std::size_t reported = 0;
  const auto report = [&] {
    const std::size_t done = observer.done();
    if (progress.is_none() || done == reported) return;
    reported = done;
    progress(done, options.landblocks.size());
  };
  auto baked = value_or_raise(interruptible(
      [&](const std::atomic<bool>& cancel) {
        options.cancel = &cancel;
        return bd::bake_world(options, &observer);
      },
      report));
  report();  // the last landblocks, done since the last look
  PyBakeSummary summary;
  summary.baked = baked.placement_counts.size();
  summary.skipped = baked.skipped;
  for (const std::uint64_t count : baked.placement_counts) summary.placements += count;
  return summary;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of the stavemoor package; import stavemoor instead.";
  m.attr("__version__") = std::string(stavemoor::project_version());
  // The array record is the engine's own: field names are the line's keys.
  PYBIND11_NUMPY_DTYPE(Placement, obj_id, x, y, z, qw, qx, qy, qz, scale, source_cell_x,
                       source_cell_y, source_obj_idx);

  // The exceptions are Python classes, so that every instance has .chain,
  // however it was made: by the library, by the package's Python code, by a
  // caller.
  py::dict scope;
  scope["__builtins__"] = py::module_::import("builtins");
  py::exec(R"(
class Error(Exception):
    """A failure of the library. str() is the report the commands print; .chain holds its
messages, outermost first (one message, the text itself, when raised with no chain); .kind
names what failed (a subclass of Error for each kind)."""

    __module__ = "stavemoor"
    kind = "unspecified"

    def __init__(self, message="", chain=None):
        super().__init__(message)
        self.chain = [str(message)] if chain is None else [str(m) for m in chain]


class ArgumentError(Error, ValueError):
    """An argument the library refuses: a mode, a landblock, a number of jobs, a combination."""

    __module__ = "stavemoor"
    kind = "usage"
)",
           scope);
  g_error = py::object(scope["Error"]).release().ptr();  // held for the life of the process
  g_argument_error = py::object(scope["ArgumentError"]).release().ptr();
  m.attr("Error") = py::handle(g_error);
  m.attr("ArgumentError") = py::handle(g_argument_error);
  g_kind_errors[static_cast<std::size_t>(stavemoor::ErrorKind::kUnspecified)] = g_error;
  g_kind_errors[static_cast<std::size_t>(stavemoor::ErrorKind::kUsage)] = g_argument_error;
  py::object type_of = py::module_::import("builtins").attr("type");
  for (int value = 0; value < stavemoor::kErrorKindCount; ++value) {
    const auto kind = static_cast<stavemoor::ErrorKind>(value);
    if (g_kind_errors[value] != nullptr) continue;
    // A full disk is an output that cannot be written, too.
    PyObject* base =
        kind == stavemoor::ErrorKind::kOutOfSpace
            ? g_kind_errors[static_cast<std::size_t>(stavemoor::ErrorKind::kOutputNotWritable)]
            : g_error;
    if (base == nullptr) base = g_error;
    py::dict body;
    body["__module__"] = "stavemoor";
    body["__doc__"] = std::string(stavemoor::describe(kind));
    body["kind"] = std::string(stavemoor::to_string(kind));
    const std::string name = class_name_of(kind);
    py::object cls = type_of(name, py::make_tuple(py::handle(base)), body);
    g_kind_errors[value] = cls.release().ptr();
    m.attr(name.c_str()) = py::handle(g_kind_errors[value]);
  }
  m.attr("PLACEMENT_DTYPE") = py::dtype::of<Placement>();
  m.attr("DEFAULT_REGION") = stavemoor::baker::kDefaultRegionId;

  // The classes are the package's: help and signatures name them
  // stavemoor.Baker, as users reach them, not by the compiled core's module
  // (pybind11 takes a scope's __module__ first, when it has one).
  m.attr("__module__") = "stavemoor";
  // Help shows the default as a Region id is written.
  static const std::string region_text =
      fmt::format("0x{:08X}", stavemoor::baker::kDefaultRegionId);
  py::class_<PyBaker>(
      m, "Baker",
      "Bakes landblocks in-process exactly as scenery-bake does.\n\n"
      "Owns the portal and cell archives, the Region and the object caches. One\n"
      "baker serves one thread at a time; calls from several threads wait their turn.")
      .def(py::init<const std::filesystem::path&, std::uint32_t>(), py::arg("dat_dir"),
           py::arg_v("region_id", stavemoor::baker::kDefaultRegionId, region_text.c_str()),
           "Opens client_portal.dat and client_cell_1.dat in dat_dir and decodes the Region.")
      .def_property_readonly("region_id", &PyBaker::region_id, "The Region record id.")
      .def("bake", &PyBaker::bake, py::arg("landblock"), py::arg("mode") = "ace-compat",
           "The landblock's placements as a NumPy array of PLACEMENT_DTYPE, in the file's\n"
           "order, or None when it has no terrain (scenery-bake skips such a landblock).\n"
           "mode is 'ace-compat' or 'strict'. The GIL is released while it bakes.")
      .def("explain", &PyBaker::explain, py::arg("landblock"), py::arg("mode") = "ace-compat",
           py::arg("all") = false,
           "The lines `stavemoor explain` writes for the landblock (with all=True, those of\n"
           "--all), each as the dict json.loads makes of it: a 'landblock' line, the vertex\n"
           "and candidate lines in engine order, a 'summary' line. Empty when the landblock\n"
           "has no terrain.");

  py::class_<PyVerifyReport>(m, "VerifyReport", "What verify found.")
      .def_readonly("problems", &PyVerifyReport::problems,
                    "(file, what) pairs, in the order `stavemoor verify` prints them.")
      .def_readonly("placement_files", &PyVerifyReport::placement_files)
      .def_readonly("sidecars", &PyVerifyReport::sidecars)
      .def_readonly("archives_checked", &PyVerifyReport::archives_checked)
      .def_readonly("replayed", &PyVerifyReport::replayed,
                    "Placement files baked again and compared byte for byte.")
      .def_readonly("manifest", &PyVerifyReport::manifest,
                    "The manifest's fields, or None when it is missing or malformed.")
      .def_property_readonly("ok", [](const PyVerifyReport& r) { return r.problems.empty(); })
      .def("__repr__", [](const PyVerifyReport& r) {
        return "<VerifyReport " + std::to_string(r.placement_files) + " placement files, " +
               stavemoor::counted(r.problems.size(), "problem", "problems") + ">";
      });

  py::class_<PyBakeSummary>(m, "BakeSummary", "What a finished bake_world wrote.")
      .def_readonly("baked", &PyBakeSummary::baked, "Placement files written.")
      .def_readonly("skipped", &PyBakeSummary::skipped, "Landblocks without terrain.")
      .def_readonly("placements", &PyBakeSummary::placements, "Placements in all the files.")
      .def("__repr__", [](const PyBakeSummary& s) {
        return fmt::format("<BakeSummary {} baked, {} skipped, {} placements>", s.baked, s.skipped,
                           s.placements);
      });

  py::delattr(m, "__module__");

  m.def("format_lines", &format_lines, py::arg("placements"),
        "The placements' lines exactly as a placement file holds them, each ending in a\n"
        "line feed. placements is an array of PLACEMENT_DTYPE or one of its records;\n"
        "anything else raises TypeError.");
  m.def("read_bake_dir", &read_bake_dir, py::arg("path"),
        "Every placement file of a bake directory, read strictly: {landblock: array}.\n"
        "A line the bake would not write byte for byte raises Error naming it; so does a\n"
        "directory with neither a manifest nor a placement file. Ctrl-C stops it\n"
        "(KeyboardInterrupt).");
  m.def("bake_world", &bake_world, py::arg("dat_dir"), py::arg("out_dir"), py::arg("landblocks"),
        py::arg("mode") = "ace-compat", py::arg("progress") = py::none(),
        py::arg_v("region_id", stavemoor::baker::kDefaultRegionId, region_text.c_str()),
        py::arg("program") = py::none(),
        "Bakes the landblocks (an iterable of integers, in bake order) into out_dir as\n"
        "scenery-bake does: the pre-flight, each placement file and sidecar written whole,\n"
        "then the manifest, whose tool line names program (\"name/1.2.3\"; by default\n"
        "stavemoor-python and the version). progress(done, total) is called on this thread\n"
        "as landblocks finish, at most every 20 ms and once at the end; an exception it\n"
        "raises stops the bake and is raised. Ctrl-C stops it (KeyboardInterrupt). A\n"
        "stopped bake keeps the files it finished and removes the manifest, so that\n"
        "verify never takes it for a finished one. The GIL is released while it bakes.");
  m.def("verify", &verify, py::arg("path"), py::arg("dat_dir") = py::none(),
        py::arg("replay") = false, py::arg("jobs") = IntArg{py::int_(1)},
        "Checks a bake directory as `stavemoor verify` does: sidecars and the manifest;\n"
        "with dat_dir the archives' digests; with replay=True (needs dat_dir) every\n"
        "placement file baked again and compared byte for byte; jobs landblocks at once,\n"
        "1 to 1024 as the command's --jobs. Problems are the report's; Error is raised\n"
        "only when the check itself cannot run. Ctrl-C stops it (KeyboardInterrupt).");
}
