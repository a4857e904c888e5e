#!/usr/bin/env bash
# One ensemble run by the MPI build with 1, 2 and 4 ranks of 4 threads each on
# this machine, in selection mode 2: wall time per rank count and the speed-up
# over one rank, each the best of a few runs, beside the same build run
# without the launcher. Every run's report, template files and output are
# checked against those of the run without the launcher.
#
#   bench/mpi_scaling.sh                  # build-mpi/Vardelin, the DsbE ensemble
#   BUILD_DIR=build-x RANKS="1 2" THREADS=2 REPEAT=1 MODELS=path/models bench/mpi_scaling.sh
#   PLACEMENT="--bind-to none" bench/mpi_scaling.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-mpi}
case $build in /*) ;; *) build=$repo/$build ;; esac
program=$build/Vardelin
ranks_list=${RANKS:-1 2 4}
threads=${THREADS:-4}
repeat=${REPEAT:-3}
launcher=${MPIEXEC:-mpirun}
# Each rank bound to cores of its own, as many as it has threads (the
# launcher's default binds one or two ranks to one core each).
placement=${PLACEMENT:---map-by slot:PE=$threads --bind-to core}

[ -x "$program" ] || { echo "no program at $program (make test-mpi builds it, or set BUILD_DIR)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vardelin_mpi_scaling.XXXXXX")
trap 'rm -rf "$work"' EXIT

models=${MODELS:-}
if [ -z "$models" ]; then
  tar -xJf "$repo/../shared/data/dsbe_af2_1136.tar.xz" -C "$work"
  models=$work/dsbe_af2_1136/models
fi
find "$models" -maxdepth 1 -name '*.pdb' | sort > "$work/models.txt"
count=$(wc -l < "$work/models.txt")
templates=$(( count < 200 ? count : 200 ))

as_root=()
[ "$(id -u)" -eq 0 ] && as_root=(--allow-run-as-root)

# The best wall time of repeat runs of the given command in $work/run_$1.
best_of() {
  local name=$1 best= k start wall
  shift
  for ((k = 0; k < repeat; ++k)); do
    run=$work/run_$name
    rm -rf "$run" && mkdir "$run"
    start=$(date +%s.%N)
    (cd "$run" && "$@" -r "@$repo/examples/demo.flags" --path_to_models "$work/models.txt" \
       --cluster_selection_mode 2 --proportion 2 --number_of_fragment "$templates" --threads "$threads" \
       > stdout.txt 2> stderr.txt) ||
      { echo "run $name failed:" >&2; tail -n 3 "$run/stderr.txt" >&2; exit 1; }
    wall=$(awk -v start="$start" -v end="$(date +%s.%N)" 'BEGIN { print end - start }')
    best=$(awk -v best="${best:-$wall}" -v wall="$wall" 'BEGIN { print wall < best ? wall : best }')
  done
  echo "$best"
}

echo "Vardelin over MPI: $count models of $(basename "$(dirname "$models")"), $threads threads per rank, $(nproc) cores"
printf '%-22s %8s %9s\n' run wall_s speed-up
alone=$(best_of alone "$program")
mv "$work/run_alone" "$work/reference"
printf '%-22s %8.2f %9s\n' "without the launcher" "$alone" ""
one_rank=
for ranks in $ranks_list; do
  wall=$(best_of "$ranks" "$launcher" "${as_root[@]}" -q $placement -np "$ranks" "$program")
  diff -rq "$work/reference" "$work/run_$ranks" > /dev/null ||
    { echo "the run with $ranks ranks wrote other files than the run without the launcher" >&2; exit 1; }
  one_rank=${one_rank:-$wall}
  printf '%-22s %8.2f %9.2f\n' "$ranks rank(s)" "$wall" "$(awk -v a="$one_rank" -v b="$wall" 'BEGIN { print a / b }')"
done
