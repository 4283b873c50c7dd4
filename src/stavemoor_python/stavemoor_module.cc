// The compiled part of the Python package `stavemoor` (stavemoor._core): the
// baker, explain, the placement line writer and the bake directory over the
// C++ libraries. Placements travel as NumPy structured arrays whose records
// are the engine's own, so an array is one copy of the bake's vector.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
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
#include "stavemoor/common/error_report.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/placement.h"
#include "stavemoor/scenery_bake/placement_observer.h"

namespace py = pybind11;
namespace sb = stavemoor::scenery_bake;
using Placement = sb::Placement;

namespace {

// stavemoor.Error and stavemoor.ArgumentError, made when the module loads.
PyObject* g_error = nullptr;
PyObject* g_argument_error = nullptr;

// Raises `type` with the report as its text and the chain as `.chain`.
[[noreturn]] void raise(PyObject* type, const stavemoor::Error& raw) {
  const stavemoor::Error error = stavemoor::baker::in_user_words(raw);  // as the command prints it
  std::string report = stavemoor::format_error_report(error);
  if (!report.empty() && report.back() == '\n') report.pop_back();
  py::object instance = py::reinterpret_borrow<py::object>(type)(report);
  instance.attr("chain") = py::cast(error.chain());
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

// A float as explain writes it: the double nearest to its shortest decimal
// (what json.loads makes of the line), or its bits as "0x7FC00000" when it
// is not finite.
py::object f32_value(float value) {
  char text[32];
  if (!std::isfinite(value)) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::snprintf(text, sizeof text, "0x%08X", bits);
    return py::str(text);
  }
  const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
  *end = '\0';
  return py::float_(std::strtod(text, nullptr));
}

py::str hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return py::str(text);
}

py::list pair(py::object a, py::object b) {
  py::list out;
  out.append(std::move(a));
  out.append(std::move(b));
  return out;
}

py::list rect_value(const sb::Rect& r) {
  py::list out;
  for (const float v : {r.min_x, r.min_y, r.max_x, r.max_y}) out.append(f32_value(v));
  return out;
}

constexpr std::size_t kVertexFates = static_cast<std::size_t>(sb::VertexFate::kVisited) + 1;
constexpr std::size_t kObjectFates = static_cast<std::size_t>(sb::ObjectFate::kPlaced) + 1;

// The engine's reports as they came, to be turned into dicts once the GIL is back.
struct Reports : sb::PlacementObserver {
  std::vector<sb::VertexReport> vertices;
  std::vector<std::pair<sb::CandidateReport, std::uint32_t>> candidates;  // with the scene id
  std::vector<std::pair<bool, std::size_t>> order;  // (is candidate, index)
  std::uint32_t scene_id = 0;
  void vertex(const sb::VertexReport& r) override {
    scene_id = r.scene_id;
    order.emplace_back(false, vertices.size());
    vertices.push_back(r);
  }
  void candidate(const sb::CandidateReport& c) override {
    order.emplace_back(true, candidates.size());
    candidates.emplace_back(c, scene_id);
  }
};

// The lines `stavemoor explain` writes for one landblock (with --all when
// `all`), as the dicts json.loads makes of them, key order included.
py::list explain_lines(std::uint16_t lb, sb::BakeMode mode, std::uint32_t region_id,
                       const stavemoor::baker::LandblockInputs& inputs, const Reports& reports,
                       std::size_t placements, bool all) {
  const bool strict = mode == sb::BakeMode::kStrict;
  const py::str mode_name(std::string(sb::to_string(mode)));
  py::list lines;
  py::dict head;
  head["kind"] = "landblock";
  head["landblock"] = hex(lb, 4);
  head["mode"] = mode_name;
  head["region"] = hex(region_id, 8);
  py::list footprints;
  for (const sb::Rect& r : inputs.footprints) footprints.append(rect_value(r));
  head["footprints"] = footprints;
  if (inputs.buildings_error) head["buildings_error"] = inputs.buildings_error->to_string();
  lines.append(head);

  std::array<std::uint64_t, kVertexFates> vertex_counts{};
  std::array<std::uint64_t, kObjectFates> candidate_counts{};
  std::uint64_t objects_reached = 0;
  for (const auto& [is_candidate, index] : reports.order) {
    if (!is_candidate) {
      const sb::VertexReport& r = reports.vertices[index];
      ++vertex_counts[static_cast<std::size_t>(r.fate)];
      if (r.fate == sb::VertexFate::kVisited) {
        objects_reached += r.object_count;
        continue;
      }
      py::dict line;
      line["kind"] = "vertex";
      line["vertex"] = pair(py::int_(r.x), py::int_(r.y));
      line["terrain"] = hex(r.terrain, 4);
      line["terrain_type"] = r.terrain_type;
      line["slot"] = r.slot;
      if (r.fate >= sb::VertexFate::kSceneType) line["scene_type"] = r.scene_type;
      if (r.fate >= sb::VertexFate::kSceneMissing) line["scene"] = hex(r.scene_id, 8);
      line["fate"] = std::string(to_string(r.fate));
      lines.append(line);
      continue;
    }
    const auto& [c, scene_id] = reports.candidates[index];
    ++candidate_counts[static_cast<std::size_t>(c.fate)];
    if (c.fate == sb::ObjectFate::kFrequency && !all) continue;
    const auto reached = [&c](sb::ObjectFate step) { return c.fate >= step; };
    py::dict line;
    line["kind"] = "candidate";
    line["vertex"] = pair(py::int_(c.vertex_x), py::int_(c.vertex_y));
    line["scene"] = hex(scene_id, 8);
    line["object"] = c.object_index;
    line["obj_id"] = hex(c.obj_id, 8);
    line["fate"] = std::string(to_string(c.fate));
    line["frequency"] = f32_value(c.frequency);
    line["freq_noise"] = c.freq_noise;
    if (reached(sb::ObjectFate::kOutsideLandblock)) {
      line["x"] = f32_value(c.x);
      line["y"] = f32_value(c.y);
    }
    if (reached(sb::ObjectFate::kRoad)) line["cell"] = pair(py::int_(c.cell_x), py::int_(c.cell_y));
    if (strict && reached(sb::ObjectFate::kSlope)) {
      line["slope"] = f32_value(c.slope);
      line["min_slope"] = f32_value(c.min_slope);
      line["max_slope"] = f32_value(c.max_slope);
    }
    if (reached(sb::ObjectFate::kNoMesh)) {
      line["angle"] = f32_value(c.angle);
      line["scale"] = f32_value(c.scale);
    }
    if (reached(sb::ObjectFate::kFootprint)) line["rect"] = rect_value(c.rect);
    if (c.fate == sb::ObjectFate::kFootprint) line["footprint"] = c.index;
    if (c.fate == sb::ObjectFate::kOverlap) line["overlaps"] = c.index;
    if (c.fate == sb::ObjectFate::kPlaced) {
      line["placement"] = c.index;
      line["z"] = f32_value(c.z);
      line["qw"] = f32_value(c.qw);
      line["qz"] = f32_value(c.qz);
    }
    lines.append(line);
  }

  py::dict summary;
  summary["kind"] = "summary";
  summary["landblock"] = hex(lb, 4);
  summary["mode"] = mode_name;
  py::dict vertices, candidates;
  for (std::size_t k = 0; k < kVertexFates; ++k)
    vertices[py::str(std::string(to_string(static_cast<sb::VertexFate>(k))))] = vertex_counts[k];
  for (std::size_t k = 0; k < kObjectFates; ++k)
    candidates[py::str(std::string(to_string(static_cast<sb::ObjectFate>(k))))] = candidate_counts[k];
  summary["vertices"] = vertices;
  summary["objects_reached"] = objects_reached;
  summary["candidates"] = candidates;
  summary["placements"] = placements;
  lines.append(summary);
  return lines;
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
    const sb::BakeMode mode = parse_mode(mode_name);
    std::optional<stavemoor::baker::LandblockInputs> inputs;
    Reports reports;
    std::size_t placements = 0;
    std::optional<stavemoor::Error> error;
    {
      py::gil_scoped_release released;
      const std::scoped_lock lock(mutex_);
      auto loaded = baker_->load_landblock(lb);
      if (!loaded) {
        error = std::move(loaded).error();
      } else if (*loaded) {
        inputs = std::move(**loaded);
        auto placed = baker_->place(*inputs, mode, &reports);
        if (placed)
          placements = placed->size();
        else
          error = std::move(placed).error();
      }
    }
    if (error) raise_error(std::move(*error).context(fmt_explain(lb)));
    if (!inputs) return py::iter(py::list());
    return py::iter(explain_lines(lb, mode, baker_->region_id(), *inputs, reports, placements, all));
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
  const std::string dir = path_text(path);
  std::vector<std::pair<std::uint16_t, std::vector<Placement>>> files;
  std::optional<stavemoor::Error> error;
  {
    py::gil_scoped_release released;
    auto landblocks = stavemoor::bake_dir::bake_dir_landblocks(dir);
    if (!landblocks) error = landblocks.error();
    for (std::size_t i = 0; landblocks && i < landblocks->size() && !error; ++i) {
      auto read = stavemoor::bake_dir::read_bake_file(dir, (*landblocks)[i]);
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
  options.jobs = std::max(1u, jobs);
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
