#!/usr/bin/env python3
"""Helpers of bench/peers.sh.

  peers.py window LIST POSITION LENGTH OUT.pdb
      writes the CA atoms of residues POSITION..POSITION+LENGTH-1 of every model
      named in LIST (one path a line) as the models of one PDB file.
  peers.py matrix WINDOW.pdb
      prints the wall seconds that mdtraj takes for the RMSD matrix of the
      models of WINDOW.pdb (every pair after optimal superposition, the
      coordinates centred once beforehand).
"""
import sys
import time


def write_window(list_path, position, length, out_path):
    with open(list_path) as names, open(out_path, "w") as out:
        for model, line in enumerate(l.strip() for l in names if l.strip()):
            cas = []
            with open(line) as pdb:
                for record in pdb:
                    if record.startswith("ATOM") and record[12:16] == " CA ":
                        cas.append(record)
            out.write("MODEL     %4d\n" % (model + 1))
            for atom, record in enumerate(cas[position - 1:position - 1 + length]):
                out.write("ATOM  %5d  CA  ALA A%4d    %s  1.00  0.00           C\n" % (atom + 1, atom + 1, record[30:54]))
            out.write("ENDMDL\n")


def matrix_seconds(window_path):
    import mdtraj
    import numpy

    frames = mdtraj.load(window_path)
    frames.center_coordinates()
    start = time.perf_counter()
    matrix = numpy.empty((frames.n_frames, frames.n_frames), dtype=numpy.float32)
    for frame in range(frames.n_frames):
        matrix[frame] = mdtraj.rmsd(frames, frames, frame, precentered=True)
    return time.perf_counter() - start


if __name__ == "__main__":
    if sys.argv[1] == "window":
        write_window(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    elif sys.argv[1] == "matrix":
        print("%.4f" % matrix_seconds(sys.argv[2]))
    else:
        sys.exit(__doc__)
