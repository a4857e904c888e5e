import re
import subprocess

import numpy as np
import pytest

import shared_data
import vardelin


def report_blocks(path):
    """The report's blocks by position: per cluster, its members' names and printed distances."""
    blocks, clusters = {}, None
    for line in open(path):
        if match := re.fullmatch(r"clustering for residue: (\d+)\n", line):
            clusters = blocks.setdefault(int(match[1]), [])
        elif line.startswith("cluster "):
            if not line.startswith("cluster density"):
                clusters.append([])
        else:
            name, distance = line.split()
            clusters[-1].append((name, distance))
    return blocks


# Sets, window and radius: a tight and a wide radius, short and long windows.
RUNS = [
    ("ubq_nmr_398", 17, 1.0),
    ("a3y_nmr_32", 9, 0.5),
    ("ctf_decoys_629", 30, 3.0),
    ("dsbe_af2_1136", 17, 2.0),
]


@pytest.mark.parametrize("set_name, window, radius", RUNS)
def test_clusters_are_the_programs_report(set_name, window, radius, executable, source_dir, program_environment,
                                          tmp_path):
    folder = shared_data.models(set_name)
    coords, names, _ = vardelin.read_models(folder)
    model_list = tmp_path / "models.txt"
    model_list.write_text("".join(f"{path}\n" for path in sorted(folder.iterdir())))
    options = {"--window_size": window, "--cluster_radius": radius, "--number_of_fragment": 1,
               "--fragment_per_cluster": 1, "--cluster_selection_mode": 2, "--output_dir": tmp_path / "run"}
    subprocess.run([executable, "-r", f"@{source_dir / 'examples' / 'demo.flags'}", "--path_to_models", model_list,
                    *[str(item) for pair in options.items() for item in pair]],
                   cwd=tmp_path, env=program_environment, check=True, capture_output=True)
    blocks = report_blocks(tmp_path / "run" / "rsd_scores.out")
    assert sorted(blocks) == list(range(1, coords.shape[1] - window + 2))
    for position, expected in blocks.items():
        clusters = vardelin.cluster(coords[:, position - 1 : position - 1 + window], radius)
        got = [[(names[m], f"{d:.3f}") for m, d in zip(members, distances)] for _, members, distances in clusters]
        assert got == expected, f"position {position}"
        assert all(members[0] == centre for centre, members, _ in clusters)


def test_one_window_and_lone_windows():
    coords, _, _ = vardelin.read_models(shared_data.models("ubq_xray_46"))
    windows = coords[:3, :17].copy()
    [(centre, members, distances)] = vardelin.cluster(windows[:1], 1.0)
    assert centre == 0 and members.tolist() == [0] and distances.tolist() == [0.0]
    # Two identical windows and one far away: the pair first, then the lone one at distance 0.
    windows[1] = windows[0] + 5.0
    windows[2] = windows[0] * 2.0
    clusters = vardelin.cluster(windows, 0.1)
    assert [(c, m.tolist()) for c, m, _ in clusters] == [(0, [0, 1]), (2, [2])]
    assert clusters[0][2][1] < 1e-5 and clusters[1][2].tolist() == [0.0]
    assert clusters[0][1].dtype == np.int64 and clusters[0][2].dtype == np.float32
