"""Vardelin's clustering of fragment windows and its structure reading on numpy arrays,
and its main program as a call.

within_radius, cluster, rmsd_matrix and rmsd compute CA-RMSDs after optimal
superposition exactly as the program does for the windows of a position;
read_models, secondary_structure and torsions read structure files through the
program's own reader; run runs the program on a set of models in this process.
"""

from ._vardelin import (
    RMSD_MATRIX_LIMIT,
    FolderInUse,
    ModelReadError,
    OptionError,
    OutputRefusal,
    RunError,
    RunWarning,
    cluster,
    read_models,
    rmsd,
    rmsd_matrix,
    run,
    secondary_structure,
    torsions,
    within_radius,
)

__all__ = [
    "RMSD_MATRIX_LIMIT",
    "FolderInUse",
    "ModelReadError",
    "OptionError",
    "OutputRefusal",
    "RunError",
    "RunWarning",
    "cluster",
    "read_models",
    "rmsd",
    "rmsd_matrix",
    "run",
    "secondary_structure",
    "torsions",
    "within_radius",
]
