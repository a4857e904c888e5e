import csv

import numpy as np
import pytest
import scipy.sparse

import references
import shared_data
import vardelin

WINDOW = 17

# Sets and window starts (from 0): a loop, a helix and the C-terminal window.
WINDOWS = [
    ("ubq_nmr_398", 0),
    ("ubq_nmr_398", 21),
    ("ctf_decoys_629", 51),
    ("a3y_nmr_32", 10),
    ("ubq_xray_46", 30),
    ("cypa_md_753", 100),
    ("dsbe_af2_1136", 60),
]


def windows_of(set_name, start):
    coords, _, _ = vardelin.read_models(shared_data.models(set_name))
    return coords[:, start : start + WINDOW]


@pytest.mark.parametrize("set_name, start", WINDOWS)
def test_every_distance_is_the_independent_ones_and_the_lists_hold_the_pairs_within_the_radius(set_name, start):
    windows = windows_of(set_name, start)
    n = len(windows)
    reference = references.svd_rmsd_matrix(windows)
    matrix = vardelin.rmsd_matrix(windows)
    assert np.abs(matrix - reference).max() < 1e-4
    # mdtraj computes in single precision: its mean squared deviations are off by up to
    # 1e-4 Å² (3e-4 Å at an RMSD of 0.05 Å).
    by_mdtraj = references.mdtraj_rmsd_rows(windows).astype(np.float64)
    assert np.abs(matrix.astype(np.float64) ** 2 - by_mdtraj**2).max() < 1.5e-4
    # The road measures pair {i, j} once: the matrix is exactly symmetric, 0 on the diagonal.
    assert np.array_equal(matrix, matrix.T) and not matrix.diagonal().any()

    # Radii that list a few pairs (kept as lists) and a good share of them (kept as rows of bits).
    for share in (0.01, 0.3):
        radius = float(np.quantile(reference[np.triu_indices(n, 1)], share))
        indptr, indices, distances = vardelin.within_radius(windows, radius)
        listed = scipy.sparse.csr_matrix((distances, indices, indptr), shape=(n, n))
        rows, columns = listed.nonzero()  # explicit zeros of identical windows included below
        assert np.all(np.diff(indices[indptr[0] : indptr[1]]) > 0)
        pairs = np.zeros((n, n), dtype=bool)
        pairs[np.repeat(np.arange(n), np.diff(indptr)), indices] = True
        assert not pairs.diagonal().any() and np.array_equal(pairs, pairs.T)
        assert np.all(pairs[reference < radius - 1e-4] | np.eye(n, dtype=bool)[reference < radius - 1e-4])
        assert not pairs[reference > radius + 1e-4].any()
        # Each listed distance is the matrix's value to the last bit.
        assert np.array_equal(distances, matrix[pairs])
        assert np.array_equal(listed.toarray()[rows, columns], matrix[rows, columns])

        without = vardelin.within_radius(windows, radius, distances=False)
        assert len(without) == 2
        assert np.array_equal(without[0], indptr) and np.array_equal(without[1], indices)


def test_rmsd_of_one_pair_is_the_independent_svd_superposition():
    rows = list(csv.DictReader(open(shared_data.shared_data() / "reference" / "ca_rmsd.tsv"), delimiter="\t"))
    assert rows
    for row in rows:
        models = shared_data.models(row["set"])
        coords, _, _ = vardelin.read_models([models / row["model_a"], models / row["model_b"]])
        first, last = int(row["first"]) - 1, int(row["last"])
        value = vardelin.rmsd(coords[0, first:last], coords[1, first:last])
        # The reference is rounded to four decimals.
        assert value == pytest.approx(float(row["ca_rmsd"]), abs=0.5e-4 + 1e-5), row


def test_strides_precision_and_threads_change_nothing():
    windows = windows_of("ubq_nmr_398", 40)
    expected = vardelin.within_radius(windows, 0.5)
    wide = windows.astype(np.float64)
    # Every second atom of a doubled array, the axes of a transposed one, rows backwards.
    every_second = np.repeat(wide, 2, axis=1)[:, ::2]
    transposed = np.ascontiguousarray(windows.transpose(2, 1, 0)).transpose(2, 1, 0)
    backwards = np.ascontiguousarray(windows[::-1])[::-1]
    for same in (wide, every_second, transposed, backwards, windows.tolist()):
        assert not isinstance(same, np.ndarray) or same is wide or not same.flags.c_contiguous
        got = vardelin.within_radius(same, 0.5, threads=1)
        assert all(np.array_equal(a, b) for a, b in zip(got, expected))
    assert np.array_equal(vardelin.rmsd_matrix(every_second), vardelin.rmsd_matrix(windows, threads=3))
    assert vardelin.rmsd(every_second[0], wide[5]) == vardelin.rmsd_matrix(windows)[0, 5]


def test_empty_and_single_sets():
    one = windows_of("a3y_nmr_32", 0)[:1]
    indptr, indices, distances = vardelin.within_radius(one, 1.0)
    assert indptr.tolist() == [0, 0] and indices.size == 0 and distances.size == 0
    assert vardelin.rmsd_matrix(one).tolist() == [[0.0]]
    none = np.zeros((0, WINDOW, 3), dtype=np.float32)
    indptr, indices, distances = vardelin.within_radius(none, 1.0)
    assert indptr.tolist() == [0] and indices.size == 0
    assert vardelin.cluster(none, 1.0) == []
    assert vardelin.rmsd_matrix(none).shape == (0, 0)
