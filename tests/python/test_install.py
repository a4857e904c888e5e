import os
import subprocess
import sys


def test_the_installed_package_is_imported_from_the_prefix(tmp_path, program_environment):
    subprocess.run(["cmake", "--install", os.environ["VARDELIN_BINARY_DIR"], "--prefix", tmp_path], check=True,
                   capture_output=True, env=program_environment)
    packages = tmp_path / os.environ["VARDELIN_PYTHON_INSTALL_DIR"]
    imported = subprocess.run([sys.executable, "-c", "import vardelin; print(vardelin.__file__, vardelin.rmsd_matrix)"],
                              env={**os.environ, "PYTHONPATH": str(packages)}, cwd=tmp_path, check=True,
                              capture_output=True, text=True).stdout
    assert imported.startswith(f"{packages / 'vardelin' / '__init__.py'} <built-in method rmsd_matrix")
