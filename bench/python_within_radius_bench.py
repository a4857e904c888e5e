"""vardelin.within_radius against mdtraj.rmsd over every row of one position: the windows of the
1,136 DsbE models at one position, and 20,000 windows made from them by copies whose atoms are
moved by a normal deviate of 0.15 Å per axis. Both on one thread and on all cores; mdtraj as it is
called by default (each call centring the frames) and in its fastest form (the frames centred
once, precentered=True). Prints per case the minimum and median wall time of the repeats and the
time of mdtraj's fastest form over vardelin's.

    python_within_radius_bench.py [--repeats N]

The runs on one thread take place in a process of their own with OMP_NUM_THREADS=1, as mdtraj's
OpenMP parts would otherwise still start threads.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "python"))

import shared_data  # noqa: E402
import vardelin  # noqa: E402

START = 60
WINDOW = 17
RADIUS = 1.0
PERTURBED = 20000


def timed(function, repeats):
    times = []
    for _ in range(repeats):
        begin = time.perf_counter()
        function()
        times.append(time.perf_counter() - begin)
    return min(times), statistics.median(times)


def mdtraj_rows(windows, parallel, precentered):
    import mdtraj

    topology = mdtraj.Topology()
    chain = topology.add_chain()
    for _ in range(windows.shape[1]):
        topology.add_atom("CA", mdtraj.element.carbon, topology.add_residue("ALA", chain))
    frames = mdtraj.Trajectory(windows / 10.0, topology)
    if precentered:
        frames.center_coordinates()

    def rows():
        for i in range(len(windows)):
            mdtraj.rmsd(frames, frames, frame=i, parallel=parallel, precentered=precentered)

    return rows


def run(repeats, one_thread):
    coords, _, _ = vardelin.read_models(shared_data.models("dsbe_af2_1136"))
    position = coords[:, START : START + WINDOW]
    copies = position[np.arange(PERTURBED) % len(position)]
    perturbed = (copies + np.random.default_rng(1).normal(scale=0.15, size=copies.shape)).astype(np.float32)
    threads, parallel, label = (1, False, "1") if one_thread else (None, True, "all")
    for name, windows in (("DsbE", position), ("perturbed", perturbed)):
        runs = repeats if len(windows) < 5000 else max(1, repeats // 3)
        for precentered in (False, True):
            least, median = timed(mdtraj_rows(windows, parallel, precentered), runs)
            mdtraj_min = least  # the fastest form, the precentred one, comes last
            form = f"mdtraj.rmsd{', precentred' if precentered else ''}"
            print(f"{len(windows):>8} {label:>7} {form:<24} {least:9.4f} {median:9.4f}")
        for distances in (False, True):
            least, median = timed(
                lambda: vardelin.within_radius(windows, RADIUS, distances=distances, threads=threads), runs)
            form = f"within_radius{'' if distances else ', lists'}"
            print(f"{len(windows):>8} {label:>7} {form:<24} {least:9.4f} {median:9.4f} {mdtraj_min / least:11.1f}")
        if one_thread:
            pairs = vardelin.within_radius(windows, RADIUS, distances=False)[1].size // 2
            print(f"         {name}: {len(windows)} windows, {pairs} pairs within the radius "
                  f"({pairs / (len(windows) * (len(windows) - 1) / 2):.1%})")
        sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--one-thread", action="store_true", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.one_thread:
        run(arguments.repeats, one_thread=True)
        return
    print(f"cores: {os.cpu_count()}, load: {os.getloadavg()[0]:.1f}, radius {RADIUS} Å, {WINDOW}-residue windows")
    print(f"{'windows':>8} {'threads':>7} {'form':<24} {'min s':>9} {'median s':>9} {'mdtraj/this':>11}")
    sys.stdout.flush()
    subprocess.run([sys.executable, __file__, "--repeats", str(arguments.repeats), "--one-thread"], check=True,
                   env={**os.environ, "OMP_NUM_THREADS": "1"})
    run(arguments.repeats, one_thread=False)


if __name__ == "__main__":
    main()
