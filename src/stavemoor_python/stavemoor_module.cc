// The compiled part of the Python package `stavemoor` (stavemoor._core): the
// baker, explain, the placement line writer and the bake directory over the
// C++ libraries. Placements travel as NumPy structured arrays whose records
// are the engine's own, so an array is one copy of the bake's vector.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stavemoor/baker/user_words.h"
#include "stavemoor/common/version.h"
#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/verify.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/common/error.h"
#include "stavemoor/record_json/explain_lines.h"
#include "stavemoor/record_json/json_values.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/placement.h"

namespace py = pybind11;
namespace sb = stavemoor::scenery_bake;
using Placement = sb::Placement;

namespace {

// stavemoor.Error and stavemoor.ArgumentError, made when the module loads.
PyObject* g_error = nullptr;
PyObject* g_argument_error = nullptr;

// Raises `type` with the report as its text and the chain as `.chain`.
[[noreturn]] void raise(PyObject* type, const stavemoor::Error& raw) {
  const stavemoor::baker::UserReport report = stavemoor::baker::user_report(raw);  // as the command prints it
  py::object instance = py::reinterpret_borrow<py::object>(type)(report.text);
  instance.attr("chain") = py::cast(report.chain);
  PyErr_SetObject(type, instance.ptr());
  throw py::error_already_set();
}
[[noreturn]] void raise_error(const stavemoor::Error& error) { raise(g_error, error); }
[[noreturn]] void raise_argument(std::string text) {
  raise(g_argument_error, stavemoor::Error(std::move(text)));
}

template <typename T>
T value_or_raise(stavemoor::Result<T>&& result) {
  if (!result) raise_error(result.error());
  return std::move(*result);
}

sb::BakeMode parse_mode(const std::string& name) {
  auto mode = sb::parse_bake_mode(name);
  if (!mode) raise_argument(mode.error());
  return *mode;
}

std::uint16_t parse_landblock(const py::object& value) {
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
    raise_argument("a landblock is an int, 0x0000..0xFFFF");
  int overflow = 0;
  const long long lb = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow != 0 || lb < 0 || lb > 0xFFFF)
    raise_argument("a landblock is an int, 0x0000..0xFFFF, not " + py::repr(value).cast<std::string>());
  return static_cast<std::uint16_t>(lb);
}

std::string path_text(const std::filesystem::path& path) { return path.string(); }

py::array_t<Placement> to_array(const std::vector<Placement>& placements) {
  py::array_t<Placement> array(static_cast<py::ssize_t>(placements.size()));
  if (!placements.empty())
    std::memcpy(array.mutable_data(), placements.data(), placements.size() * sizeof(Placement));
  return array;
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
    auto opened = [&] {
      py::gil_scoped_release released;
      return stavemoor::baker::Baker::open(path_text(dat_dir), region_id);
    }();
    baker_.emplace(value_or_raise(std::move(opened)));
  }

  std::uint32_t region_id() const { return baker_->region_id(); }

  py::object bake(const py::object& landblock, const std::string& mode_name) {
    const std::uint16_t lb = parse_landblock(landblock);
    const sb::BakeMode mode = parse_mode(mode_name);
    auto baked = [&] {
      py::gil_scoped_release released;
      const std::scoped_lock lock(mutex_);
      return baker_->bake(lb, mode);
    }();
    auto result = value_or_raise(std::move(baked));
    if (!result) return py::none();
    return to_array(result->placements);
  }

  py::iterator explain(const py::object& landblock, const std::string& mode_name, bool all) {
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

std::string format_lines(const py::array_t<Placement, py::array::c_style>& placements) {
  std::string text;
  text.resize(static_cast<std::size_t>(placements.size()) * stavemoor::baker::kMaxPlacementLine);
  char* at = text.data();
  const Placement* data = placements.data();
  for (py::ssize_t i = 0; i < placements.size(); ++i) at = stavemoor::baker::put_placement_line(at, data[i]);
  text.resize(static_cast<std::size_t>(at - text.data()));
  return text;
}

py::dict read_bake_dir(const std::filesystem::path& path) {
  std::vector<std::pair<std::uint16_t, std::vector<Placement>>> files;
  std::optional<stavemoor::Error> error;
  {
    py::gil_scoped_release released;
    auto opened = stavemoor::bake_dir::BakeDir::open(path_text(path));
    auto landblocks = [&]() -> stavemoor::Result<std::vector<std::uint16_t>> {
      if (!opened) return std::unexpected(opened.error());
      return opened->landblocks();
    }();
    if (!landblocks) error = landblocks.error();
    for (std::size_t i = 0; landblocks && i < landblocks->size() && !error; ++i) {
      auto read = opened->read_placements((*landblocks)[i]);
      if (!read)
        error = read.error();
      else if (*read)  // gone since it was listed: as if it never was
        files.emplace_back((*landblocks)[i], std::move(**read));
    }
  }
  if (error) raise_error(*error);
  py::dict out;
  for (const auto& [lb, placements] : files) out[py::int_(lb)] = to_array(placements);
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
                      unsigned jobs) {
  if (replay && !dat_dir) raise_argument("verify: replay needs the archives (dat_dir)");
  stavemoor::bake_dir::VerifyOptions options;
  options.out_dir = path_text(path);
  if (dat_dir) options.dat_dir = path_text(*dat_dir);
  options.replay = replay;
  options.jobs = jobs;  // verify_bake_dir takes 0 as 1
  auto checked = [&] {
    py::gil_scoped_release released;
    return stavemoor::bake_dir::verify_bake_dir(options);
  }();
  auto report = value_or_raise(std::move(checked));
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

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of the stavemoor package; import stavemoor instead.";
  m.attr("__version__") = std::string(stavemoor::project_version());
  // The array record is the engine's own: field names are the line's keys.
  PYBIND11_NUMPY_DTYPE(Placement, obj_id, x, y, z, qw, qx, qy, qz, scale, source_cell_x,
                       source_cell_y, source_obj_idx);

  g_error = PyErr_NewExceptionWithDoc(
      "stavemoor.Error",
      "A failure of the library. str() is the report the commands print; .chain holds its\n"
      "messages, outermost first.",
      PyExc_Exception, nullptr);
  const py::tuple argument_bases = py::make_tuple(py::handle(g_error), py::handle(PyExc_ValueError));
  g_argument_error = PyErr_NewExceptionWithDoc(
      "stavemoor.ArgumentError", "An argument the library refuses: a mode, a landblock, a combination.",
      argument_bases.ptr(), nullptr);
  m.attr("Error") = py::handle(g_error);
  m.attr("ArgumentError") = py::handle(g_argument_error);
  m.attr("PLACEMENT_DTYPE") = py::dtype::of<Placement>();
  m.attr("DEFAULT_REGION") = stavemoor::baker::kDefaultRegionId;

  py::class_<PyBaker>(m, "Baker",
                      "Bakes landblocks in-process exactly as scenery-bake does.\n\n"
                      "Owns the portal and cell archives, the Region and the object caches. One\n"
                      "baker serves one thread at a time; calls from several threads wait their turn.")
      .def(py::init<const std::filesystem::path&, std::uint32_t>(), py::arg("dat_dir"),
           py::arg("region_id") = stavemoor::baker::kDefaultRegionId,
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
               std::to_string(r.problems.size()) + " problems>";
      });

  m.def("format_lines", &format_lines, py::arg("placements"),
        "The placements' lines exactly as a placement file holds them, each ending in a\n"
        "line feed. placements is an array of PLACEMENT_DTYPE.");
  m.def("read_bake_dir", &read_bake_dir, py::arg("path"),
        "Every placement file of a bake directory, read strictly: {landblock: array}.\n"
        "A line the bake would not write byte for byte raises Error naming it.");
  m.def("verify", &verify, py::arg("path"), py::arg("dat_dir") = py::none(),
        py::arg("replay") = false, py::arg("jobs") = 1,
        "Checks a bake directory as `stavemoor verify` does: sidecars and the manifest;\n"
        "with dat_dir the archives' digests; with replay=True (needs dat_dir) every\n"
        "placement file baked again and compared byte for byte. Problems are the\n"
        "report's; Error is raised only when the check itself cannot run.");
}
