import re

import numpy as np
import pytest

import vardelin

WINDOWS = np.random.default_rng(7).normal(scale=5.0, size=(6, 17, 3)).astype(np.float32)


def with_value(index, value, dtype=np.float32):
    windows = WINDOWS.astype(dtype)
    windows[index] = value
    return windows


BAD_COORDS = [
    (WINDOWS[0], r"coords must have the shape \(n, atoms, 3\) with at least one atom, not \(17, 3\)"),
    (WINDOWS[..., :2], r"coords must have the shape .*, not \(6, 17, 2\)"),
    (WINDOWS[:, :0], r"coords must have the shape .*, not \(6, 0, 3\)"),
    ("windows", r"coords must have the shape .*, not \(\)"),
    (WINDOWS.astype(np.int64), "coords must hold float32 or float64 values, not int64"),
    (WINDOWS.astype(np.float16), "coords must hold float32 or float64 values, not float16"),
    (with_value((2, 3, 1), np.nan), r"coords holds a coordinate that is not a finite number .*, at \[2, 3\]"),
    (with_value((5, 16, 2), -np.inf), r"not a finite number .*, at \[5, 16\]"),
    (with_value((0, 0, 0), 1e39, np.float64), r"not a finite number in single precision, at \[0, 0\]"),
]


@pytest.mark.parametrize("coords, message", BAD_COORDS)
@pytest.mark.parametrize("call", [
    lambda coords: vardelin.within_radius(coords, 1.0),
    lambda coords: vardelin.within_radius(coords, 1.0, distances=False),
    lambda coords: vardelin.cluster(coords, 1.0),
    lambda coords: vardelin.rmsd_matrix(coords),
])
def test_bad_coordinates_are_refused_by_name(call, coords, message):
    with pytest.raises(ValueError, match=message):
        call(coords)


@pytest.mark.parametrize("radius", [0.0, -1.0, np.nan, np.inf, 1e39, 1e-50])
def test_radius_must_be_positive_and_finite(radius):
    for call in (vardelin.within_radius, vardelin.cluster):
        with pytest.raises(ValueError, match="radius must be a positive finite number"):
            call(WINDOWS, radius)


@pytest.mark.parametrize("threads", [0, -2, True, 1.5, "2"])
def test_threads_must_be_a_whole_number_of_at_least_one(threads):
    calls = [lambda: vardelin.within_radius(WINDOWS, 1.0, threads=threads),
             lambda: vardelin.cluster(WINDOWS, 1.0, threads=threads),
             lambda: vardelin.rmsd_matrix(WINDOWS, threads=threads),
             lambda: vardelin.read_models(["m.pdb"], threads=threads)]
    message = f"threads must be None or a whole number of at least 1, not {re.escape(repr(threads))}"
    for call in calls:
        with pytest.raises(ValueError, match=message):
            call()


def test_rmsd_takes_two_structures_of_one_size_and_the_matrix_has_a_bound():
    with pytest.raises(ValueError, match=r"a must have the shape \(atoms, 3\) .*, not \(6, 17, 3\)"):
        vardelin.rmsd(WINDOWS, WINDOWS[0])
    with pytest.raises(ValueError, match=r"b holds a coordinate that is not a finite number .*, at \[4\]"):
        vardelin.rmsd(WINDOWS[0], with_value((0, 4, 0), np.nan)[0])
    with pytest.raises(ValueError, match="a and b must hold the same number of atoms, not 17 and 16"):
        vardelin.rmsd(WINDOWS[0], WINDOWS[1, :16])
    too_many = np.zeros((vardelin.RMSD_MATRIX_LIMIT + 1, 1, 3))
    with pytest.raises(ValueError, match="coords holds 10001 structures; rmsd_matrix takes at most 10000"):
        vardelin.rmsd_matrix(too_many)


def test_unreadable_models_are_named(tmp_path, ubq_models):
    good = sorted(ubq_models.iterdir())[:2]
    (tmp_path / "garbage.pdb").write_text("this is no structure\n")
    missing = tmp_path / "missing.pdb"
    with pytest.raises(vardelin.ModelReadError, match=f"^cannot read model {missing}: "):
        vardelin.read_models([good[0], missing, tmp_path / "garbage.pdb"])
    with pytest.raises(vardelin.ModelReadError, match=f"^cannot read model {tmp_path / 'garbage.pdb'}: "):
        vardelin.read_models([good[0], tmp_path / "garbage.pdb"])
    no_cb = f"^cannot read model {good[1]}: residue GLN 2 chain A has no CB atom$"
    with pytest.raises(vardelin.ModelReadError, match=no_cb):
        vardelin.read_models([good[1]], atoms=["CA", "CB"])
    for read in (vardelin.secondary_structure, vardelin.torsions):
        with pytest.raises(vardelin.ModelReadError, match=f"^cannot read model {missing}: "):
            read(missing)
    assert issubclass(vardelin.ModelReadError, RuntimeError)

    lines = open(good[0]).read().splitlines(keepends=True)
    (tmp_path / "other").mkdir()
    (tmp_path / "other" / good[0].name).write_text("".join(line for line in lines if line[22:26].strip() != "70"))
    shared = f'share the model name "{good[0].stem}" but have 69 and 68 residues'
    with pytest.raises(vardelin.ModelReadError, match=shared):
        vardelin.read_models([good[0], tmp_path / "other" / good[0].name])


@pytest.mark.parametrize("arguments, message", [
    (lambda tmp: (tmp / "empty",), r"the folder .*empty holds no \.pdb, \.ent, \.cif or \.mmcif file"),
    (lambda tmp: (tmp / "nowhere",), r"paths_or_folder names no folder: .*nowhere \(give a folder or a list"),
    (lambda tmp: ([],), "paths_or_folder lists no model file"),
    (lambda tmp: ([tmp / "m.pdb"], []), "atoms must name at least one atom"),
    (lambda tmp: ([tmp / "m.pdb"], ""), "atoms must name at least one atom"),
    (lambda tmp: ([tmp / "m.pdb"], [1]), "atoms must be an atom name or a list of them"),
])
def test_bad_arguments_of_read_models(tmp_path, arguments, message):
    (tmp_path / "empty").mkdir()
    with pytest.raises(ValueError, match=message):
        vardelin.read_models(*arguments(tmp_path))
    with pytest.raises(ValueError, match="dtype must be float32 or float64, not int32"):
        vardelin.read_models([tmp_path / "m.pdb"], dtype=np.int32)
