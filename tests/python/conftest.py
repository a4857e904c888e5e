import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

import shared_data  # noqa: E402


@pytest.fixture(scope="session")
def source_dir():
    return Path(os.environ["VARDELIN_SOURCE_DIR"])


@pytest.fixture(scope="session")
def executable():
    return Path(os.environ["VARDELIN_EXECUTABLE"])


@pytest.fixture(scope="session")
def ubq_models():
    return shared_data.models("ubq_nmr_398")


@pytest.fixture(scope="session")
def tools_executable():
    return Path(os.environ["VARDELIN_TOOLS_EXECUTABLE"])


@pytest.fixture(scope="session")
def program_environment():
    """The environment of the programs the tests run. Under the address sanitizer the interpreter
    runs with the sanitizer's runtime preloaded, which the programs have linked in themselves."""
    return {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
