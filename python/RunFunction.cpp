/*
 * Offers the main program's run to Python: keywords and models become a RunRequest, an
 * InProcessRun carries it out without the interpreter lock, and its rows come back as a table.
 * define_run() has to come first, because it fills the static RunTypes that refusals, warnings and
 * the mapping of RunError kinds read. The arguments are turned into C++ values while the lock is
 * held. After a run, complete or not, the kept lines are issued as warnings before its result or
 * exception goes to the caller.
 */
#include "RunFunction.hh"

#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Models.hh"
#include "Run.hh"
#include "front/OptionTable.hh"

namespace py = pybind11;
using namespace pybind11::literals;

namespace python_module {

namespace {

// The exceptions and the warning category of run(), held by the module.
struct RunTypes {
  // Plain handles own no reference: new_type() leaves the types it makes with the module, whose
  // attributes keep them alive.
  py::handle option_error;
  py::handle model_read_error;
  py::handle run_error;
  py::handle folder_in_use;
  py::handle output_refusal;
  py::handle run_warning;
};

// The handles are null until define_run() has filled them.
RunTypes& run_types() {
  static RunTypes types;
  return types;
}

py::handle new_type(py::module_& module, const char* name, py::handle base, const char* doc) {
  // PyErr_NewExceptionWithDoc wants a dotted name: for a module m and the name RunError,
  // "m.RunError".
  const std::string qualified = module.attr("__name__").cast<std::string>() + "." + name;
  const auto type =
      py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base.ptr(), nullptr));
  // A null result means that Python has its error set already; error_already_set carries that one
  // on.
  if (!type) throw py::error_already_set();
  // The module takes a reference of its own, so the returned handle stays valid after type goes
  // out of scope.
  module.add_object(name, type);
  return type;
}

[[noreturn]] void raise(py::handle type, const std::string& text) {
  PyErr_SetString(type.ptr(), text.c_str());
  // Takes over the error set just before, so that Python sees exactly this type and text.
  throw py::error_already_set();
}

[[noreturn]] void bad_argument(const std::string& text) { throw py::value_error(text); }

std::string repr_of(const py::handle& value) { return py::repr(value).cast<std::string>(); }

// os.fsdecode takes str, bytes and os.PathLike, the same kinds that is_path() lets through; on
// others it raises TypeError, so callers test with is_path() first.
std::string fs_text(const py::handle& path) {
  return py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
}

bool is_path(const py::handle& value) {
  return py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) || py::hasattr(value, "__fspath__");
}

// The option key of a keyword: "r" is -r, any other name --name.
std::string key_of(const std::string& name) { return name == "r" ? "-r" : "--" + name; }

// The keyword of an option key.
std::string keyword_of(std::string_view key) { return std::string(key.substr(key.find_first_not_of('-'))); }

// The text a command line would give the value in, or none when the row
// takes no such value: whole numbers and reals as Python writes them, texts
// and paths as they are, True and False for a 0|1 choice, a sequence for a
// list of values.
std::optional<std::string> value_text(const OptionRow& row, const py::handle& value, bool in_list = false) {
  // Has to come before the whole numbers: bool is a subclass of int in Python, and True would
  // otherwise pass as 1 for any option.
  if (py::isinstance<py::bool_>(value)) {
    if (row.kind != ValueKind::choice || row.value_name != "0|1") return std::nullopt;
    return value.cast<bool>() ? "1" : "0";
  }
  // __index__ also admits integers that are no Python int, such as numpy's: numpy.int64(9) gives
  // "9". It comes before the reals, since an int has __float__ as well and would be written "9.0".
  if (py::isinstance<py::int_>(value) || py::hasattr(value, "__index__"))
    return py::str(value.attr("__index__")()).cast<std::string>();
  // Converted to a Python float first, so that the text is a bare number whatever type came in. A
  // numpy.float32 of 0.1 is written with its widened value, 0.10000000149011612.
  if (py::isinstance<py::float_>(value) || py::hasattr(value, "__float__"))
    return repr_of(py::float_(py::reinterpret_borrow<py::object>(value)));
  if (is_path(value)) return fs_text(value);
  // in_list stops nesting: for a list option [1, 2] gives "1,2", while [[1], 2] gives none. An
  // empty sequence ends as an empty text, which counts as absent.
  if (!row.list || in_list || !(py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)))
    return std::nullopt;
  std::string text;
  for (const py::handle item : value) {
    const auto item_text = value_text(row, item, true);
    if (!item_text) return std::nullopt;
    text += (text.empty() ? "" : ",") + *item_text;
  }
  return text;
}

// The key leads the text, as in "--window_size [9]: it must be ...".
[[noreturn]] void refuse(std::string_view key, const std::string& why) {
  raise(run_types().option_error, std::string(key) + " " + why);
}

// Every keyword of run() as an option of the main program.
void add_options(const py::kwargs& keywords, RunRequest& request) {
  for (const auto& [keyword, value] : keywords) {
    const std::string name = keyword.cast<std::string>();
    const std::string key = key_of(name);
    const OptionRow* row = find_option(Front::main, key);
    // An unknown name is refused even when its value is None; the nearest key is offered as a
    // keyword, without its dashes.
    if (!row) {
      raise(run_types().option_error,
            "unknown option " + name + "; did you mean " + keyword_of(nearest_key(Front::main, key)) + "?");
    }
    // The option table knows this key, so it needs a refusal of its own: add_models() is what sets
    // it.
    if (key == "--path_to_models") refuse(key, "is not an option of run(): the models are its first argument");
    // Tested before the kinds of value, so that None is also accepted for a switch.
    if (value.is_none()) continue;
    if (row->kind == ValueKind::flag) {
      if (!py::isinstance<py::bool_>(value)) refuse(key, "is a switch: it takes True or False, not " + repr_of(value));
      // False leaves the switch out, which is the same as not giving it.
      if (value.cast<bool>()) request.switches.insert(key);
      continue;
    }
    const auto text = value_text(*row, value);
    if (!text) refuse(key, repr_of(value) + ": it must be " + requirement(*row));
    // The flags file travels apart from the options, and its '@' is added only when missing:
    // "run.flags" and "@run.flags" both become "@run.flags".
    if (key == "-r") {
      request.flags = text->starts_with('@') ? *text : "@" + *text;
    } else {
      request.options[key] = *text;
    }
  }
}

// The models of run(): a model list or a folder, whose model files are
// read as read_models lists them, or a sequence of model files (a bare file
// name one of the working folder).
void add_models(const py::object& models, RunRequest& request) {
  // Paths come first because a str is iterable too and would be taken below as a sequence of
  // one-character file names.
  if (is_path(models)) {
    const std::string path = fs_text(models);
    if (path.empty()) bad_argument("models must name a model list, a folder or model files, not an empty path");
    request.options["--path_to_models"] = path;
    if (py::module_::import("os").attr("path").attr("isdir")(path).cast<bool>()) {
      // For a folder the files found replace the reading of a list, while the option keeps the
      // folder's path. A path that is no folder leaves model_files unset and is read as a model
      // list.
      request.model_files = model_files(path);
      if (request.model_files->empty())
        bad_argument("models: the folder " + path + " holds no .pdb, .ent, .cif or .mmcif file");
    }
    return;
  }
  if (!py::hasattr(models, "__iter__"))
    bad_argument("models must be a model list, a folder or a sequence of model files, not " + repr_of(models));
  std::vector<std::string> files;
  for (const py::handle file : models) {
    if (!is_path(file)) bad_argument("models must hold paths of model files, not " + repr_of(file));
    std::string path = fs_text(file);
    // Each earlier item was kept, so files.size() is the zero-based place of this one.
    if (path.empty()) bad_argument("models holds an empty path, at [" + std::to_string(files.size()) + "]");
    // "a.pdb" becomes "./a.pdb"; a path with a slash, such as "models/a.pdb", stays as it is.
    files.push_back(path.find('/') == std::string::npos ? "./" + path : std::move(path));
  }
  if (files.empty()) bad_argument("models lists no model file");
  request.model_files = std::move(files);
}

// Python buffers its own streams apart from the C++ ones, so text printed before the run would
// otherwise appear after the road's lines.
void flush_python_streams() {
  const py::module_ sys = py::module_::import("sys");
  for (const char* stream : {"stdout", "stderr"}) {
    const py::object file = sys.attr(stream);
    // Python allows sys.stdout and sys.stderr to be None, for instance in a process without a
    // console.
    if (!file.is_none()) file.attr("flush")();
  }
}

void warn(const std::vector<std::string>& lines) {
  const py::object warn = py::module_::import("warnings").attr("warn");
  for (std::string_view line : lines) {
    // A line of spaces alone makes find_first_not_of return npos; the minimum then removes the
    // whole line instead of running past its end.
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (line.starts_with("warning: ")) line.remove_prefix(std::string_view("warning: ").size());
    // warn is here the Python function, which hides this one. Under a filter that turns warnings
    // into errors it throws, and that error then takes the place of the run's result or failure.
    warn(std::string(line), run_types().run_warning);
  }
}

// FolderInUse and OutputRefusal derive from the module's RunError, so a Python handler for
// RunError catches them too; OptionError and ModelReadError do not.
py::handle type_of(RunError::Kind kind) {
  switch (kind) {
    case RunError::Kind::options:
      return run_types().option_error;
    case RunError::Kind::models:
      return run_types().model_read_error;
    case RunError::Kind::folder_in_use:
      return run_types().folder_in_use;
    case RunError::Kind::output:
      return run_types().output_refusal;
    case RunError::Kind::failure:
      break;
  }
  return run_types().run_error;
}

// The summary's rows as a list of dicts, or a pandas DataFrame of them when
// pandas is there.
py::object summary_of(const std::vector<PositionSummary>& rows) {
  py::list summary;
  for (const PositionSummary& row : rows) {
    summary.append(py::dict("position"_a = row.position, "first_residue"_a = row.first_residue,
                            "last_residue"_a = row.last_residue, "windows"_a = row.windows, "clusters"_a = row.clusters,
                            "largest_cluster_share"_a = row.largest_share(), "templates"_a = row.templates));
  }
  try {
    const py::module_ pandas = py::module_::import("pandas");
    // Naming the columns fixes their order and keeps them in the frame when there are no rows.
    return pandas.attr("DataFrame")(
        summary, "columns"_a = py::make_tuple("position", "first_residue", "last_residue", "windows", "clusters",
                                              "largest_cluster_share", "templates"));
  } catch (py::error_already_set& missing) {
    // Only an import failure falls back to the list, a missing pandas being a ModuleNotFoundError,
    // which is an ImportError; other errors go to the caller.
    if (!missing.matches(PyExc_ImportError)) throw;
  }
  return summary;
}

py::object run(const py::object& models, const py::object& output_dir, const py::kwargs& keywords) {
  RunRequest request;
  add_options(keywords, request);
  add_models(models, request);
  // is_path() is asked first, so that fs_text() never sees a value it cannot decode and the
  // message is the one given here.
  if (!is_path(output_dir) || fs_text(output_dir).empty())
    bad_argument("output_dir must name a folder, not " + repr_of(output_dir));
  request.options["--output_dir"] = fs_text(output_dir);
  // Between positions a signal the interpreter has caught (Ctrl-C) is
  // handled: its exception ends the run.
  request.position_check = [] {
    // The run goes on without the interpreter lock, which has to be held again to call into
    // Python. CPython runs signal handlers in its main thread only.
    const py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  };
  flush_python_streams();

  InProcessRun in_process(std::move(request));
  std::vector<PositionSummary> rows;
  try {
    // Released also because run() may wait for another thread's run, whose position check needs
    // this lock: holding it while waiting would block both. The scope ends before a handler
    // starts, so the handlers may use Python again.
    const py::gil_scoped_release unlocked;
    rows = in_process.run();
  } catch (const RunError& failure) {
    warn(in_process.warnings());
    raise(type_of(failure.kind()), failure.what());
  } catch (...) {
    // Arrives here unchanged: what the position check raised, such as KeyboardInterrupt.
    warn(in_process.warnings());
    throw;
  }
  warn(in_process.warnings());
  // Written through Python's sys.stderr, so that a stream put in its place by the caller receives
  // the times.
  if (!in_process.timings().empty()) py::module_::import("sys").attr("stderr").attr("write")(in_process.timings());
  return summary_of(rows);
}

}  // namespace

void define_run(py::module_& module, py::handle model_read_error) {
  RunTypes& types = run_types();
  types.model_read_error = model_read_error;
  types.option_error = new_type(module, "OptionError", PyExc_ValueError,
                                "An option of run() that the program refuses; the text names it and what it must be.");
  // Made before the next two types, which take it as their base.
  types.run_error = new_type(module, "RunError", PyExc_RuntimeError,
                             "A run that the program refuses or that fails, with the program's text.");
  types.folder_in_use =
      new_type(module, "FolderInUse", types.run_error, "An output folder that another process's run writes into.");
  types.output_refusal = new_type(module, "OutputRefusal", types.run_error,
                                  "An output folder or file that the run must not write: one holding another run, "
                                  "or one the run reads.");
  types.run_warning = new_type(module, "RunWarning", PyExc_UserWarning,
                               "A warning of run(): a line the program writes on standard error.");

  // Keywords other than these two names arrive as kwargs, so a mistyped option reaches
  // add_options() and its suggestion.
  module.def("run", &run, "models"_a, "output_dir"_a,
             R"(Runs the main program on models into output_dir, in this process, and returns its summary.

models: a model list file (one model path per line), a folder, of whose model files
(as read_models lists them) every one is read, or a sequence of model files (a bare
file name is one of the working folder).
output_dir: the folder of the report, the template files and the tables; created
if missing.
options: the program's options by their names without the dashes, with ints,
floats, strings or paths as values (window_size=9, cluster_radius=0.75, seed=1,
threads=4, overwrite=True, assess_thresholds=[1, 2]); r names the platform's flags
file; timings=True writes the phase times to sys.stderr. None counts as absent.
Returns one row per clustered position (position, first_residue, last_residue,
windows, clusters, largest_cluster_share, templates) as a list of dicts, or a
pandas DataFrame when pandas can be imported.

The run's lines ("reading denovo models...") go to the process's standard output as
the program prints them; what it writes on standard error comes as RunWarning.
Raises OptionError (a ValueError) for an option the program refuses, ModelReadError
for models that cannot be read, FolderInUse, OutputRefusal and RunError (for every
other refusal or failure, with the program's text). The interpreter lock is
released while it runs; one run at a time runs in a process. Ctrl-C ends it before
its next position.)");
}

}  // namespace python_module
