// The module vardelin: the road's clustering kernels on numpy arrays, the
// platform's structure reader, secondary structure and torsions, and the main
// program's run. Every function releases the interpreter lock while it
// computes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Models.hh"
#include "PairDistances.hh"
#include "RunFunction.hh"
#include "Threads.hh"
#include "Windows.hh"
#include "startup/FileIO.hh"

namespace py = pybind11;
using namespace python_module;
using namespace pybind11::literals;

namespace {

// rmsd_matrix holds n^2 single-precision values: at this bound, 400 MB.
constexpr std::size_t rmsd_matrix_limit = 10000;

[[noreturn]] void bad_argument(const std::string& text) { throw py::value_error(text); }

// Writes the shape as Python does, with the trailing comma of a one-element tuple: (5,) for one
// axis, (2, 3) for two and () for none.
std::string shape_text(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < array.ndim(); ++d) text += (d > 0 ? ", " : "") + std::to_string(array.shape(d));
  return text + (array.ndim() == 1 ? ",)" : ")");
}

Threads threads_of(const py::object& threads) {
  if (threads.is_none()) return Threads();
  // bool is a subclass of int in Python, so True has to be refused separately. The type tests come
  // first because the comparison is made between Python ints.
  if (!py::isinstance<py::int_>(threads) || py::isinstance<py::bool_>(threads) ||
      threads.cast<py::int_>() < py::int_(1))
    bad_argument("threads must be None or a whole number of at least 1, not " + py::repr(threads).cast<std::string>());
  const auto count = threads.cast<long long>();
  // Clamped before it is narrowed: with a 32-bit unsigned, 4294967297 would otherwise wrap round
  // to 1 thread.
  return Threads(static_cast<unsigned>(std::min<long long>(count, std::numeric_limits<unsigned>::max())));
}

// The range is tested on the narrowed value, which is the one the kernels get: 1e-50 is positive
// as a double but 0 as a float, and 1e39 becomes infinite, so both are refused. NaN fails the
// finite test.
float radius_of(double radius) {
  const auto narrowed = static_cast<float>(radius);
  if (!std::isfinite(narrowed) || !(narrowed > 0.0f))
    bad_argument("radius must be a positive finite number, not " + py::repr(py::float_(radius)).cast<std::string>());
  return narrowed;
}

// float32 or float64 in the machine's byte order.
bool is_one_of_the_float_types(const py::dtype& dtype) {
  // A byte-swapped float64 compares unequal and is refused; StridedCoordinates::at() reads the
  // bytes as they lie in memory and could not swap them.
  return dtype.equal(py::dtype::of<float>()) || dtype.equal(py::dtype::of<double>());
}

std::string type_name(const py::dtype& dtype) { return py::str(static_cast<const py::handle&>(dtype)); }

// An array-like of coordinates of shape (structures, atoms, 3), or (atoms, 3)
// with one_structure, of float32 or float64 values and at least one atom.
py::array coordinates_of(const py::object& object, const char* argument, bool one_structure = false) {
  // ensure() converts lists and other array-likes, and on failure gives a null array with Python's
  // error cleared, which is why the refusal is worded here.
  const auto array = py::array::ensure(object);
  if (!array) bad_argument(std::string(argument) + " must be an array of coordinates");
  const py::ssize_t ndim = one_structure ? 2 : 3;
  // The number of axes is compared first, so that shape() is asked only about axes that exist. No
  // atoms are refused, but no structures are not: (0, 5, 3) passes.
  if (array.ndim() != ndim || array.shape(ndim - 1) != 3 || array.shape(ndim - 2) == 0) {
    bad_argument(std::string(argument) + " must have the shape " + (one_structure ? "(atoms, 3)" : "(n, atoms, 3)") +
                 " with at least one atom, not " + shape_text(array));
  }
  if (!is_one_of_the_float_types(array.dtype()))
    bad_argument(std::string(argument) + " must hold float32 or float64 values, not " + type_name(array.dtype()));
  // Indexing with None puts an axis in front, as numpy.newaxis does: (7, 3) becomes (1, 7, 3). It
  // is a view of the same values, and everything after this handles three axes only.
  return one_structure ? py::array(array[py::none()]) : array;
}

template <class T>
Windows gathered_windows(const py::array& array, const Threads& threads) {
  // The data pointer, shape and strides are taken while the interpreter lock is held; the threads
  // then work from these plain values and touch no Python object.
  const StridedCoordinates<T> coordinates{
      static_cast<const char*>(array.data()),
      {static_cast<std::size_t>(array.shape(0)), static_cast<std::size_t>(array.shape(1)), 3},
      {array.strides(0), array.strides(1), array.strides(2)}};
  // The caller's reference to array keeps the memory alive meanwhile. The lock is taken again when
  // this scope ends, also through an exception, so windows_of() can raise a Python error from its
  // handler.
  const py::gil_scoped_release unlocked;
  return centred_windows(coordinates, threads);
}

// The coordinates of coordinates_of as the road's windows.
Windows windows_of(const py::array& array, const char* argument, const Threads& threads, bool one_structure = false) {
  try {
    // Relies on coordinates_of() having admitted only the two float types: whatever is not float32
    // is read as float64.
    return array.dtype().equal(py::dtype::of<float>()) ? gathered_windows<float>(array, threads)
                                                       : gathered_windows<double>(array, threads);
  } catch (const NonFiniteCoordinate& bad) {
    // With one structure the leading axis was added by coordinates_of() and is unknown to the
    // caller, so atom 4 is reported as [4] and not as [0, 4].
    const std::string index =
        one_structure ? std::to_string(bad.atom) : std::to_string(bad.structure) + ", " + std::to_string(bad.atom);
    bad_argument(std::string(argument) + " holds a coordinate that is not a finite number in single precision, at [" +
                 index + "]");
  }
}

// A numpy array that owns the vector's values.
template <class T>
py::array_t<T> owning_array(std::vector<T> values, std::vector<py::ssize_t> shape) {
  // The values move to the heap, where their address stays fixed for as long as numpy uses them;
  // the capsule deletes the vector when the last array referring to it goes.
  auto* owned = new std::vector<T>(std::move(values));
  const py::capsule owner(owned, [](void* held) { delete static_cast<std::vector<T>*>(held); });
  // Passing owner as the base makes numpy use the memory in place; without a base, pybind11 would
  // copy the values and the vector would have to be freed separately.
  return py::array_t<T>(std::move(shape), owned->data(), owner);
}

template <class T>
py::array_t<T> owning_array(std::vector<T> values) {
  // Read before the call, because the order in which arguments are evaluated is not fixed and the
  // vector might already have been moved from.
  const auto size = static_cast<py::ssize_t>(values.size());
  return owning_array(std::move(values), {size});
}

py::tuple within_radius_lists(const py::object& coords, double radius, bool distances, const py::object& threads) {
  // The cheap arguments are checked before the coordinates are gathered, so a wrong radius or
  // thread count is refused without copying the array.
  const Threads pool = threads_of(threads);
  const float limit = radius_of(radius);
  const Windows windows = windows_of(coordinates_of(coords, "coords"), "coords", pool);
  PairLists lists;
  {
    // windows is a copy of the coordinates in C++ memory, so the kernel needs neither the numpy
    // array nor the interpreter. The lock is back at the end of the block, before any numpy array
    // is made.
    const py::gil_scoped_release unlocked;
    lists = within_radius(windows, limit, distances, pool);
  }
  py::array_t<std::int64_t> indptr = owning_array(std::move(lists.indptr));
  py::array_t<std::int32_t> indices = owning_array(std::move(lists.indices));
  // The length of the tuple depends on the argument: two arrays without distances, three with
  // them.
  if (!distances) return py::make_tuple(indptr, indices);
  return py::make_tuple(indptr, indices, owning_array(std::move(lists.distances)));
}

py::list clusters_of(const py::object& coords, double radius, const py::object& threads) {
  const Threads pool = threads_of(threads);
  const float limit = radius_of(radius);
  const Windows windows = windows_of(coordinates_of(coords, "coords"), "coords", pool);
  std::vector<Cluster> clusters;
  {
    const py::gil_scoped_release unlocked;
    clusters = cluster(windows, limit, pool);
  }
  py::list result;
  for (Cluster& c : clusters) {
    // Read before the next line moves the members away. front() is the centre and needs a cluster
    // that is not empty, which holds because a centre is a member of its own cluster.
    const std::int64_t centre = c.members.front();
    result.append(py::make_tuple(centre, owning_array(std::move(c.members)), owning_array(std::move(c.distances))));
  }
  return result;
}

py::array_t<float> full_rmsd_matrix(const py::object& coords, const py::object& threads) {
  const Threads pool = threads_of(threads);
  const py::array array = coordinates_of(coords, "coords");
  const auto n = static_cast<std::size_t>(array.shape(0));
  // Tested on the array's shape, before the coordinates are gathered or the matrix is allocated.
  if (n > rmsd_matrix_limit) {
    bad_argument("coords holds " + std::to_string(n) + " structures; rmsd_matrix takes at most " +
                 std::to_string(rmsd_matrix_limit) + " (use within_radius for more)");
  }
  const Windows windows = windows_of(array, "coords", pool);
  std::vector<float> matrix;
  {
    const py::gil_scoped_release unlocked;
    matrix = rmsd_matrix(windows, pool);
  }
  // The matrix comes row by row, which is numpy's default order, so the two sides are enough to
  // describe it and no strides are given.
  const auto side = static_cast<py::ssize_t>(n);
  return owning_array(std::move(matrix), {side, side});
}

double pair_rmsd(const py::object& a, const py::object& b) {
  // There is only a single pair to compute, so one thread is enough.
  const Threads one(1);
  const Windows first = windows_of(coordinates_of(a, "a", true), "a", one, true);
  const Windows second = windows_of(coordinates_of(b, "b", true), "b", one, true);
  // Has to hold before the two are joined: structure() steps through xyz by one common nb_atoms,
  // and with unequal counts the second structure would be read with the wrong length.
  if (first.nb_atoms != second.nb_atoms) {
    bad_argument("a and b must hold the same number of atoms, not " + std::to_string(first.nb_atoms) + " and " +
                 std::to_string(second.nb_atoms));
  }
  // b's coordinates go behind a's, which makes one set of two structures: with 4 atoms each, xyz
  // grows from 12 to 24 floats and structure 1 starts at float 12. Both parts were already centred
  // by windows_of().
  Windows pair = first;
  pair.nb_structures = 2;
  pair.xyz.insert(pair.xyz.end(), second.xyz.begin(), second.xyz.end());
  // The matrix is 2 x 2 in row order, so [1] is row 0, column 1: the pair with a as the reference.
  // [0] and [3] are the zeros of the diagonal.
  return rmsd_matrix(pair, one)[1];
}

std::vector<std::string> model_paths(const py::object& paths_or_folder) {
  const py::object os = py::module_::import("os");
  // A str or bytes is iterable as well, so a path has to be recognised before the loop below,
  // which would take each of its elements for a file.
  if (py::isinstance<py::str>(paths_or_folder) || py::isinstance<py::bytes>(paths_or_folder) ||
      py::hasattr(paths_or_folder, "__fspath__")) {
    const auto folder = os.attr("fsdecode")(paths_or_folder).cast<std::string>();
    // A path to a single file is refused too; one file is given as a list of one.
    if (!os.attr("path").attr("isdir")(folder).cast<bool>())
      bad_argument("paths_or_folder names no folder: " + folder + " (give a folder or a list of model files)");
    std::vector<std::string> paths = model_files(folder);
    if (paths.empty())
      bad_argument("paths_or_folder: the folder " + folder + " holds no .pdb, .ent, .cif or .mmcif file");
    return paths;
  }
  std::vector<std::string> paths;
  // py::iter raises Python's TypeError for a value that cannot be iterated. Any iterable will do,
  // a generator included, since it is walked only once.
  for (const py::handle path : py::iter(paths_or_folder))
    paths.push_back(os.attr("fsdecode")(path).cast<std::string>());
  if (paths.empty()) bad_argument("paths_or_folder lists no model file");
  return paths;
}

std::vector<std::string> atom_names_of(const py::object& atoms) {
  std::vector<std::string> names;
  // A lone name stands for a list of one. Iterating over it would split "CA" into the atoms "C"
  // and "A".
  if (py::isinstance<py::str>(atoms)) {
    names.push_back(atoms.cast<std::string>());
  } else {
    for (const py::handle atom : py::iter(atoms)) {
      if (!py::isinstance<py::str>(atom)) bad_argument("atoms must be an atom name or a list of them");
      names.push_back(atom.cast<std::string>());
    }
  }
  // Tested after both branches, so that "" is refused in the same way as [] and ["CA", ""].
  if (names.empty() || std::ranges::any_of(names, [](const std::string& name) { return name.empty(); }))
    bad_argument("atoms must name at least one atom, and no empty name");
  return names;
}

py::tuple read_model_set(const py::object& paths_or_folder, const py::object& atoms, const py::object& dtype,
                         const py::object& threads) {
  const Threads pool = threads_of(threads);
  const std::vector<std::string> paths = model_paths(paths_or_folder);
  const std::vector<std::string> atom_names = atom_names_of(atoms);
  // Takes whatever numpy accepts as a dtype, such as "float32" or numpy.float32. It is checked
  // before the files are read, so a wrong type is refused at once.
  const py::dtype type = py::dtype::from_args(dtype);
  if (!is_one_of_the_float_types(type)) bad_argument("dtype must be float32 or float64, not " + type_name(type));
  ModelSet models;
  {
    // The paths and atom names are C++ strings by now, so the reading threads need no Python
    // object.
    const py::gil_scoped_release unlocked;
    models = read_models(paths, atom_names, pool);
  }
  if (!models.left_out.empty()) {
    const py::object warn = py::module_::import("warnings").attr("warn");
    // One file is named and the others are counted: with three left out the text ends in the first
    // of them "and 2 more". The subtraction cannot wrap, since left_out is not empty here.
    const std::size_t more = models.left_out.size() - 1;
    warn(
        "models with another number of residues than the first file are left out, as the program leaves them out "
        "of the clustering: " +
            models.left_out.front() + (more > 0 ? " and " + std::to_string(more) + " more" : ""),
        "stacklevel"_a = 2);
  }
  const auto nb_models = static_cast<py::ssize_t>(models.names.size());
  // Moves only xyz out of models; its names and residues are still needed below.
  py::array coords = owning_array(std::move(models.xyz), {nb_models, static_cast<py::ssize_t>(models.nb_atoms), 3});
  // type is one of the two float types, as checked above. float64 is returned as it stands, and
  // float32 is made by numpy, in a new array.
  if (type.equal(py::dtype::of<float>())) coords = coords.attr("astype")(type);
  py::list residues;
  for (const ResidueLabel& label : models.residues)
    residues.append(py::make_tuple(label.chain_id, label.number, std::string(1, label.insertion_code), label.name3));
  return py::make_tuple(coords, models.names, residues);
}

// Decodes the path while the interpreter lock is held and calls read without it. The result is a
// plain C++ value, and the lock is back before the caller turns it into Python objects.
template <class Result>
Result reading(const py::object& path, Result (*read)(const std::string&)) {
  const auto file = py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
  const py::gil_scoped_release unlocked;
  return read(file);
}

}  // namespace

PYBIND11_MODULE(_vardelin, m) {
  m.doc() =
      "The road's clustering of fragment windows, and the platform's structure reading, on numpy arrays; the main "
      "program's run.";
  // Besides creating the Python type, this makes pybind11 translate a ModelReadError thrown by any
  // function below. The returned reference is to an object with static storage, so the handle
  // passed to define_run() stays valid.
  const auto& model_read_error = py::register_exception<ModelReadError>(m, "ModelReadError", PyExc_RuntimeError);
  // Gives callers the bound that full_rmsd_matrix() enforces, so they can test it beforehand.
  m.attr("RMSD_MATRIX_LIMIT") = rmsd_matrix_limit;

  m.def("within_radius", &within_radius_lists, "coords"_a, "radius"_a, py::kw_only(), "distances"_a = true,
        "threads"_a = py::none(),
        R"(The pairs of structures within radius of each other by CA-RMSD after optimal superposition.

coords: (n, atoms, 3) array of float32 or float64 (any strides); each structure is
narrowed to float32 and centred, as the program centres a window's CA atoms.
radius: positive, in the coordinates' unit.
Returns (indptr, indices, distances): the neighbours of structure s (itself not
included) are indices[indptr[s]:indptr[s + 1]], ascending, and distances their
float32 RMSDs, each the exact value the program computes for that pair, so that
scipy.sparse.csr_matrix((distances, indices, indptr), shape=(n, n)) holds them.
With distances=False only (indptr, indices), at the kernel's speed.
threads: at most this many threads (None: all cores).)");

  m.def("cluster", &clusters_of, "coords"_a, "radius"_a, py::kw_only(), "threads"_a = py::none(),
        R"(The program's clusters of the structures: again and again, among the structures not yet
clustered, the one with the most neighbours within radius with those neighbours.

Returns a list of (centre, members, distances), in the order of the program's
report: members is an int64 array (the centre first, then ascending), distances
each member's float32 RMSD to the centre. The rows of coords must be in the
program's order of the models (read_models gives them so) for the report's ties.)");

  m.def("rmsd_matrix", &full_rmsd_matrix, "coords"_a, py::kw_only(), "threads"_a = py::none(),
        R"(Every pair's RMSD as the program computes it: an (n, n) float32 array, 0 on the
diagonal, for at most RMSD_MATRIX_LIMIT (10,000) structures.)");

  m.def("rmsd", &pair_rmsd, "a"_a, "b"_a,
        R"(The RMSD of two (atoms, 3) coordinate sets after optimal superposition, a as the
reference, as the program computes it (float32 arithmetic of the centring, the
value narrowed to float32).)");

  // The default dtype is looked up once, while the module is being imported, so numpy has to be
  // importable at that moment.
  m.def("read_models", &read_model_set, "paths_or_folder"_a, "atoms"_a = "CA", py::kw_only(),
        "dtype"_a = py::module_::import("numpy").attr("float32"), "threads"_a = py::none(),
        R"(Reads structure files as the program reads its models.

paths_or_folder: a list of files (PDB or mmCIF, optionally gzipped) or a folder,
of which every *.pdb, *.ent, *.cif and *.mmcif file (optionally .gz) is read, in
byte order of the names.
atoms: an atom name or a list of them, read from every residue in that order.
Returns (coords, names, residues): coords (models, residues x atoms, 3) of dtype,
names the models in the program's order (by name, a file's base name without the
extension, in byte order; a later file of a name replaces an earlier one), and
residues the first model's (chain, number, insertion code, residue name). Models
with another residue count than the first file are left out with a warning, as
the program leaves them out of the clustering. Raises ModelReadError naming the
file that cannot be read or lacks an atom.)");

  m.def(
      "secondary_structure",
      [](const py::object& path) {
        const SecondaryStructure structure = reading(path, &secondary_structure);
        return py::make_tuple(structure.dssp, structure.three_state);
      },
      "path"_a,
      R"(The DSSP letter of every residue (H, G, I, E, B, T, S, '-' for none) and the
three-state string (H, E, L), as `vardelin-tools ss` prints them.)");

  m.def(
      "torsions",
      [](const py::object& path) {
        const std::vector<std::array<double, 3>> angles = reading(path, &torsions);
        std::vector<double> values;
        values.reserve(3 * angles.size());
        // Lays the residues one after another as phi, psi, omega, the row order that the shape (n,
        // 3) expects: psi of residue 2, counted from 0, lands at 3 * 2 + 1 = 7.
        for (const auto& residue : angles) values.insert(values.end(), residue.begin(), residue.end());
        return owning_array(std::move(values), {static_cast<py::ssize_t>(angles.size()), 3});
      },
      "path"_a,
      R"(phi, psi and omega of every residue in degrees: an (n, 3) float64 array; a torsion
no atoms define (phi of a chain's first residue, psi and omega of its last) is 0.)");

  // Comes after the registration above, so that run() raises the same ModelReadError as
  // read_models() and one Python handler serves both.
  define_run(m, model_read_error);
}
