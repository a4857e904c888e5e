"""CA-RMSDs after optimal superposition computed independently of the module: by mdtraj, and
by a singular value decomposition in double precision."""

import mdtraj
import numpy as np


def centred(windows):
    windows = np.asarray(windows, dtype=np.float64)
    return windows - windows.mean(axis=1, keepdims=True)


def trajectory(windows):
    """The (n, atoms, 3) windows, in Å, as a trajectory of CA atoms, each centred in double
    precision: mdtraj computes in single precision, and centring models far from the origin
    there would cost it digits."""
    topology = mdtraj.Topology()
    chain = topology.add_chain()
    for _ in range(windows.shape[1]):
        topology.add_atom("CA", mdtraj.element.carbon, topology.add_residue("ALA", chain))
    return mdtraj.Trajectory((centred(windows) / 10.0).astype(np.float32), topology)


def mdtraj_rmsd_rows(windows):
    """The (n, n) matrix of every pair's RMSD in Å by mdtraj, row i measured against window i."""
    frames = trajectory(windows)
    return np.stack([10.0 * mdtraj.rmsd(frames, frames, frame=i) for i in range(len(windows))])


def svd_rmsd_matrix(windows):
    """The (n, n) matrix of every pair's RMSD in Å (Kabsch: singular values of the correlation
    matrix, the smallest one signed for a proper rotation)."""
    x = centred(windows)
    correlation = np.einsum("iak,jal->ijkl", x, x)
    singular = np.linalg.svd(correlation, compute_uv=False)
    singular[..., 2] *= np.sign(np.linalg.det(correlation))
    norms = np.einsum("iak,iak->i", x, x)
    residual = norms[:, None] + norms[None, :] - 2.0 * singular.sum(axis=-1)
    return np.sqrt(np.maximum(residual, 0.0) / x.shape[1])
