import os
import signal
import subprocess
import sys
import textwrap
import threading
import warnings
from pathlib import Path

import pytest

import shared_data
import vardelin


def program_run(executable, source_dir, environment, model_list, output_dir, options):
    """The executable's run with the options of run(), its standard output and error."""
    arguments = [executable, "-r", f"@{source_dir / 'examples' / 'demo.flags'}", "--path_to_models", model_list,
                 "--output_dir", output_dir]
    for name, value in options.items():
        arguments += [f"--{name}", str(value)]
    done = subprocess.run(arguments, env=environment, capture_output=True, text=True)
    return done


def written_files(folder):
    """Every file of a run's folder by name, the summary without the line naming the folder."""
    files = {}
    for path in sorted(Path(folder).iterdir()):
        content = path.read_bytes()
        if path.name == "summary.tsv":
            content = b"".join(line for line in content.splitlines(keepends=True)
                               if not line.startswith(b"# --output_dir\t"))
        files[path.name] = content
    return files


def model_list(tmp_path, set_name):
    files = sorted(shared_data.models(set_name).glob("*.pdb"))
    listing = tmp_path / f"{set_name}.txt"
    listing.write_text("".join(f"{path}\n" for path in files))
    return listing, files


def summary_rows(path):
    lines = [line.rstrip("\n").split("\t") for line in open(path) if not line.startswith("#")]
    return [dict(zip(lines[0], row)) for row in lines[1:]]


def as_records(summary):
    return summary.to_dict("records") if hasattr(summary, "to_dict") else summary


# Sets and options: both divisions, the clock and a seed, random and ordered picks, the consensus;
# ubq_nmr_398 without a seed draws its divisions' random additions from the generator as a
# program starts it.
RUNS = [
    ("a3y_nmr_32", dict(window_size=9, cluster_radius=0.75, number_of_fragment=10, cluster_selection_mode=2)),
    ("ubq_xray_46", dict(number_of_fragment=20, proportion=2, fragment_per_cluster=2, seed=7, threads=3)),
    ("ubq_nmr_398", dict(number_of_fragment=20, cluster_selection_mode=2, threads=4)),
    ("ubq_nmr_398", dict(window_size=12, cluster_radius=1.5, number_of_fragment=50, seed=1, selection="consensus")),
]


@pytest.mark.parametrize("set_name, options", RUNS)
def test_run_writes_what_the_program_writes(set_name, options, executable, source_dir, program_environment, tmp_path,
                                            capfd):
    listing, files = model_list(tmp_path, set_name)
    done = program_run(executable, source_dir, program_environment, listing, tmp_path / "program", options)
    assert done.returncode == 0, done.stderr
    expected = written_files(tmp_path / "program")

    capfd.readouterr()
    summary = as_records(vardelin.run(listing, tmp_path / "list", **options))
    out, err = capfd.readouterr()
    # The road's lines as the program prints them, without the program's own first and last.
    assert out.splitlines() == done.stdout.splitlines()[1:-1] and err == ""
    assert written_files(tmp_path / "list") == expected
    shown = [{key: f"{value:.4f}" if key == "largest_cluster_share" else str(value) for key, value in row.items()}
             for row in summary]
    assert shown == summary_rows(tmp_path / "list" / "summary.tsv")

    # The models as a folder and as files: the same report and templates.
    for models, folder in ((shared_data.models(set_name), "folder"), (files, "files")):
        vardelin.run(models, tmp_path / folder, **options)
        got = written_files(tmp_path / folder)
        assert got["rsd_scores.out"] == expected["rsd_scores.out"]
        assert {name for name in got if name.endswith(".pdb")} == {name for name in expected if name.endswith(".pdb")}
        assert all(got[name] == expected[name] for name in got if name.endswith(".pdb"))


@pytest.fixture
def few_models(tmp_path):
    """The first ten models of the NMR ensemble, as a model list."""
    files = sorted(shared_data.models("ubq_nmr_398").glob("*.pdb"))[:10]
    listing = tmp_path / "models.txt"
    listing.write_text("".join(f"{path}\n" for path in files))
    return listing


BAD_OPTIONS = [
    (dict(window_size=0), "^--window_size 0: it must be a whole number from 1 to 2147483647$"),
    (dict(window_size=True), "^--window_size True: it must be a whole number from 1 to 2147483647$"),
    (dict(cluster_radius=float("nan")), "^--cluster_radius nan: it must be a finite number of at least 0$"),
    (dict(number_of_fragment=-3), "^--number_of_fragment -3: it must be a whole number from 0 to 2147483647$"),
    (dict(selection="best"), "^--selection best: it must be clusters or consensus$"),
    (dict(threads=0), "^--threads 0: it must be a whole number from 1 to 4294967295$"),
    (dict(threads=2.0), "^--threads 2.0: it must be a whole number from 1 to 4294967295$"),
    (dict(seed=2**64), f"^--seed {2**64}: it must be a whole number from 0 to {2**64 - 1}$"),
    (dict(overwrite=2), "^--overwrite 2: it must be 0 or 1$"),
    (dict(assess_thresholds=[1, 1]), "^--assess_thresholds 1,1: it must be different finite numbers above 0"),
    (dict(first_position=5, last_position=2), "^--first_position 5 is after --last_position 2"),
    (dict(timings=1), "^--timings is a switch: it takes True or False, not 1$"),
    (dict(windw_size=9), r"^unknown option windw_size; did you mean window_size\?$"),
    (dict(radius=1.0), r"^unknown option radius; did you mean cluster_radius\?$"),
    (dict(path_to_models="m.txt"), "^--path_to_models is not an option of run"),
]


@pytest.mark.parametrize("options, message", BAD_OPTIONS)
def test_options_the_program_refuses_raise_its_text(options, message, few_models, tmp_path, capfd):
    with pytest.raises(vardelin.OptionError, match=message):
        vardelin.run(few_models, tmp_path / "out", **{"number_of_fragment": 5, **options})
    assert not (tmp_path / "out").exists()
    assert capfd.readouterr().err == ""


def test_a_value_read_in_part_is_a_warning(few_models, tmp_path):
    with pytest.warns(vardelin.RunWarning, match="^--window_size 9x is read as 9$"):
        summary = as_records(vardelin.run(few_models, tmp_path / "out", window_size="9x", number_of_fragment=5,
                                          output_filename=None))
    assert len(summary) == 69 - 9 + 1 and (tmp_path / "out" / "rsd_scores.out").is_file()


def test_the_summary_is_a_list_of_dicts_without_pandas(few_models, tmp_path, monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)
    summary = vardelin.run(few_models, tmp_path / "out", window_size=68, number_of_fragment=5)
    assert summary == [
        {"position": 1, "first_residue": "2", "last_residue": "69", "windows": 10, "clusters": 1,
         "largest_cluster_share": 1.0, "templates": 5},
        {"position": 2, "first_residue": "3", "last_residue": "70", "windows": 10, "clusters": 1,
         "largest_cluster_share": 1.0, "templates": 5}]


def test_models_that_cannot_be_read_are_named(few_models, tmp_path):
    garbage = tmp_path / "garbage.pdb"
    garbage.write_text("this is no structure\n")
    files = [line for line in few_models.read_text().splitlines()]
    with pytest.raises(vardelin.ModelReadError, match=f"^cannot read model {garbage}: "):
        vardelin.run([*files, garbage], tmp_path / "out")
    with pytest.raises(vardelin.ModelReadError, match=f'^cannot open list file "{tmp_path / "none.txt"}": '):
        vardelin.run(tmp_path / "none.txt", tmp_path / "out")
    listing = tmp_path / "list.txt"
    listing.write_text(f"{files[0]}\n{garbage}\n")
    with pytest.raises(vardelin.ModelReadError, match=f"^cannot read model {garbage} \\(line 2 of {listing}\\): "):
        vardelin.run(listing, tmp_path / "out")
    (tmp_path / "empty").mkdir()
    for models, message in [([], "models lists no model file"), ("", "models must name a model list"),
                            (tmp_path / "empty", "holds no .pdb, .ent, .cif or .mmcif file"), (7, "models must be")]:
        with pytest.raises(ValueError, match=message):
            vardelin.run(models, tmp_path / "out")
    with pytest.raises(ValueError, match="output_dir must name a folder"):
        vardelin.run(few_models, "")


def test_refused_output_folders(few_models, tmp_path, capfd):
    vardelin.run(few_models, tmp_path / "out", number_of_fragment=5, window_size=63)
    with pytest.raises(vardelin.OutputRefusal, match=f"^output folder {tmp_path / 'out'} holds the files of another"):
        vardelin.run(few_models, tmp_path / "out", number_of_fragment=5, window_size=63)
    vardelin.run(few_models, tmp_path / "out", number_of_fragment=5, window_size=63, overwrite=True)
    (tmp_path / "file").write_text("")
    with pytest.raises(vardelin.OutputRefusal, match=f"^output folder {tmp_path / 'file'} is not a folder$"):
        vardelin.run(few_models, tmp_path / "file")
    with pytest.raises(vardelin.OutputRefusal, match=f"^the report {few_models} is the model list"):
        vardelin.run(few_models, tmp_path, output_filename=few_models.name)
    assert issubclass(vardelin.OutputRefusal, vardelin.RunError) and issubclass(vardelin.RunError, RuntimeError)

    # A folder another process's run writes into.
    (tmp_path / "locked").mkdir()
    holder = subprocess.Popen([sys.executable, "-c", textwrap.dedent("""
        import fcntl, sys
        with open(sys.argv[1], "w") as lock:
            fcntl.lockf(lock, fcntl.LOCK_EX)
            print("locked", flush=True)
            sys.stdin.read()
        """), tmp_path / "locked" / ".vardelin.lock"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "locked\n"
        with pytest.raises(vardelin.FolderInUse, match=f"in use by another run \\(process {holder.pid}\\)"):
            vardelin.run(few_models, tmp_path / "locked")
    finally:
        holder.communicate("")
    assert capfd.readouterr().err == ""


def test_a_run_that_fails_raises_the_fatal_text_and_the_next_run_goes_on(few_models, tmp_path, source_dir, capfd):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(vardelin.RunError, match="^src/Residue 606 # fragments for clustering is less than"):
            vardelin.run(few_models, tmp_path / "out", window_size=63)
    assert [str(w.message) for w in caught] == [
        "10 models take part in the clustering, fewer than the 200 templates per position of --number_of_fragment: "
        "the run will end at its first position; lower --number_of_fragment to 10 or less"]
    assert caught[0].category is vardelin.RunWarning and caught[0].filename == __file__
    assert capfd.readouterr().err == ""
    missing = tmp_path / "missing.flags"
    with pytest.raises(vardelin.RunError, match=f"^{missing}: cannot read flags file \\(No such file or directory\\)$"):
        vardelin.run(few_models, tmp_path / "out", r=missing)
    summary = vardelin.run(few_models, tmp_path / "out", window_size=63, number_of_fragment=10, overwrite=True,
                           timings=True, r=source_dir / "examples" / "demo.flags")
    assert len(summary) == 69 - 63 + 1
    assert capfd.readouterr().err.startswith("timings (wall seconds):\n  loading")


def test_a_terminal_on_standard_error_gets_no_progress_line(few_models, tmp_path, executable, source_dir,
                                                            program_environment):
    def standard_error_on_a_terminal(command, environment):
        leader, follower = os.openpty()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=follower, env=environment, check=True, cwd=tmp_path)
        os.close(follower)
        written = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            written += chunk
        os.close(leader)
        return written

    options = ["--number_of_fragment", "5", "--window_size", "63"]
    program = standard_error_on_a_terminal(
        [executable, "-r", f"@{source_dir / 'examples' / 'demo.flags'}", "--path_to_models", few_models,
         "--output_dir", "program", *options], program_environment)
    assert b"positions 7 of 7" in program
    script = f"import vardelin; vardelin.run({str(few_models)!r}, 'python', number_of_fragment=5, window_size=63)"
    assert standard_error_on_a_terminal([sys.executable, "-c", script], os.environ) == b""


def test_runs_from_two_threads_take_turns(tmp_path):
    listing, _ = model_list(tmp_path, "a3y_nmr_32")
    options = dict(window_size=9, number_of_fragment=10, seed=3, threads=2)
    runs = [threading.Thread(target=vardelin.run, args=(listing, tmp_path / name), kwargs=options)
            for name in ("one", "two")]
    for thread in runs:
        thread.start()
    for thread in runs:
        thread.join()
    vardelin.run(listing, tmp_path / "alone", **options)
    alone = written_files(tmp_path / "alone")
    assert written_files(tmp_path / "one") == alone and written_files(tmp_path / "two") == alone


# One thread clusters a position at a time; two cluster positions ahead of their turn.
@pytest.mark.parametrize("threads", [1, 2])
def test_ctrl_c_ends_a_run_before_its_next_position(threads, tmp_path):
    listing, _ = model_list(tmp_path, "dsbe_af2_1136")
    script = textwrap.dedent(f"""
        import vardelin
        try:
            vardelin.run({str(listing)!r}, "out", number_of_fragment=20, window_size=3, threads={threads})
        except KeyboardInterrupt:
            print("interrupted after", open("out/rsd_scores.out").read().count("clustering for"), flush=True)
        summary = vardelin.run({str(listing)!r}, "out", number_of_fragment=20, window_size=130, overwrite=True)
        print(len(summary), "positions", flush=True)
        """)
    child = subprocess.Popen([sys.executable, "-c", script], cwd=tmp_path, stdout=subprocess.PIPE, text=True)
    lines = []
    for line in child.stdout:
        lines.append(line)
        if line == "  clustering fragments for residue     3\n":
            child.send_signal(signal.SIGINT)
            break
    lines += child.stdout.readlines()
    assert child.wait() == 0
    interrupted = [line for line in lines if line.startswith("interrupted after")]
    # Of the 134 positions.
    assert len(interrupted) == 1 and 3 <= int(interrupted[0].split()[-1]) < 134
    assert lines[-1] == "7 positions\n"
    assert (tmp_path / "out" / "rsd_scores.out").read_text().count("clustering for residue:") == 7
    assert not [name for name in os.listdir(tmp_path / "out") if name.startswith(".")]
