"""Vardelin's clustering of fragment windows and its structure reading on numpy arrays.

within_radius, cluster, rmsd_matrix and rmsd compute CA-RMSDs after optimal
superposition exactly as the program does for the windows of a position;
read_models, secondary_structure and torsions read structure files through the
program's own reader.
"""

from ._vardelin import (
    RMSD_MATRIX_LIMIT,
    ModelReadError,
    cluster,
    read_models,
    rmsd,
    rmsd_matrix,
    secondary_structure,
    torsions,
    within_radius,
)

__all__ = [
    "RMSD_MATRIX_LIMIT",
    "ModelReadError",
    "cluster",
    "read_models",
    "rmsd",
    "rmsd_matrix",
    "secondary_structure",
    "torsions",
    "within_radius",
]
