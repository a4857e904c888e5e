"""The shared model ensembles of the tests and benchmarks; those shipped as archives are
unpacked once into the build tree."""

import os
import subprocess
import tempfile
from pathlib import Path


def shared_data():
    folder = Path(os.environ["VARDELIN_SHARED_DATA"])
    if not folder.is_dir():
        raise RuntimeError(f"shared data folder {folder} not found: set the CMake cache variable VARDELIN_SHARED_DATA")
    return folder


def data_set(name):
    """The folder of a data set (its models are in models/)."""
    folder = shared_data() / name
    if folder.is_dir():
        return folder
    archive = shared_data() / f"{name}.tar.xz"
    unpacked = Path(os.environ["VARDELIN_UNPACKED_DATA"]) / name
    if unpacked.is_dir():
        return unpacked
    # Tests run side by side: each unpacks into a folder of its own and the first to finish
    # renames it into place.
    unpacked.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix=f"{name}.unpacking.", dir=unpacked.parent) as staging:
        subprocess.run(["tar", "-xJf", str(archive), "-C", staging], check=True)
        try:
            os.rename(Path(staging) / name, unpacked)
        except OSError:
            if not unpacked.is_dir():
                raise
    return unpacked


def models(name):
    return data_set(name) / "models"
