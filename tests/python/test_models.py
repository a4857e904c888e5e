import gzip
import shutil
import subprocess

import mdtraj
import numpy as np
import pytest

import shared_data
import vardelin


def test_coordinates_and_residues_are_those_of_the_files():
    folder = shared_data.models("a3y_nmr_32")
    coords, names, residues = vardelin.read_models(folder, atoms=["N", "CA"], dtype=np.float64)
    files = sorted(folder.iterdir())
    assert names == [path.stem for path in files]
    assert coords.shape == (32, 2 * 67, 3) and coords.dtype == np.float64
    first = mdtraj.load_pdb(str(files[0]))
    assert residues == [("A", r.resSeq, " ", r.name) for r in first.topology.residues]
    for k in (0, 31):
        frame = mdtraj.load_pdb(str(files[k]))
        atoms = [a.index for r in frame.topology.residues for a in sorted(r.atoms, key=lambda a: a.name != "N")
                 if a.name in ("N", "CA")]
        assert np.abs(coords[k] - 10.0 * frame.xyz[0, atoms]).max() < 1e-4
    single, _, _ = vardelin.read_models(folder)
    assert single.dtype == np.float32 and np.array_equal(single, coords[:, 1::2].astype(np.float32))


def test_a_folder_gives_its_model_files_in_name_order_as_the_program_names_them(tmp_path, ubq_models, monkeypatch):
    sources = sorted(ubq_models.iterdir())[:5]
    for name, source in zip(["b.pdb", "a-2.ent", "a.cif", "c.mmcif"], sources):
        shutil.copy(source, tmp_path / name)
    with open(sources[4], "rb") as plain, gzip.open(tmp_path / "d.pdb.gz", "wb") as packed:
        packed.write(plain.read())
    (tmp_path / "notes.txt").write_text("not a model\n")
    (tmp_path / "e.pdb").mkdir()
    coords, names, _ = vardelin.read_models(tmp_path)
    # By model name: "a" sorts before "a-2" although "a-2.ent" sorts before "a.cif".
    assert names == ["a", "a-2", "b", "c", "d.pdb"]
    expected = np.concatenate([vardelin.read_models([sources[k]])[0] for k in (2, 1, 0, 3, 4)])
    assert np.array_equal(coords, expected)
    # A later file of a name replaces the earlier one; a bare file name is one of the working folder.
    (tmp_path / "x").mkdir()
    shutil.copy(sources[0], tmp_path / "x" / "a.pdb")
    monkeypatch.chdir(tmp_path)
    replaced, names, _ = vardelin.read_models(["a.cif", "b.pdb", "x/a.pdb"], threads=1)
    assert names == ["a", "b"] and np.array_equal(replaced, expected[[2, 2]])


def test_models_of_another_length_are_left_out_with_a_warning(tmp_path, ubq_models):
    sources = sorted(ubq_models.iterdir())[:3]
    lines = open(sources[1]).read().splitlines(keepends=True)
    short = [line for line in lines if not (line.startswith("ATOM") and line[22:26].strip() == "70")]
    (tmp_path / "short.pdb").write_text("".join(short))
    with pytest.warns(UserWarning, match=f"left out, .*: {tmp_path / 'short.pdb'}$"):
        coords, names, _ = vardelin.read_models([sources[0], tmp_path / "short.pdb", sources[2]])
    assert names == [sources[0].stem, sources[2].stem] and coords.shape[:2] == (2, 69)


def test_secondary_structure_and_torsions(ubq_models, tools_executable, program_environment):
    path = sorted(ubq_models.iterdir())[0]
    printed = subprocess.run([tools_executable, "ss", path], env=program_environment, check=True, capture_output=True,
                             text=True).stdout
    assert vardelin.secondary_structure(path) == tuple(printed.rstrip("\n").split("\t")[1:])

    angles = vardelin.torsions(path)
    frame = mdtraj.load_pdb(str(path))
    assert angles.shape == (69, 3) and angles.dtype == np.float64
    # mdtraj gives the torsions of the residue pairs: phi from the second residue on, psi and
    # omega up to the second-last (its omega from CA(i) to CA(i+1), as here).
    for column, (compute, rows) in enumerate([(mdtraj.compute_phi, slice(1, None)),
                                              (mdtraj.compute_psi, slice(None, -1)),
                                              (mdtraj.compute_omega, slice(None, -1))]):
        reference = np.degrees(compute(frame)[1][0])
        difference = (angles[rows, column] - reference + 180.0) % 360.0 - 180.0
        assert np.abs(difference).max() < 1e-2
    assert angles[0, 0] == 0.0 and angles[-1, 1:].tolist() == [0.0, 0.0]
