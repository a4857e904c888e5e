#!/usr/bin/env bash
# One ensemble run by the MPI build with 1, 2 and 4 ranks of 4 threads each on
# this machine, in selection mode 2: wall time per rank count and the speed-up
# over one rank, each the best of a few runs. Every run's report and template
# files are checked against those of the run with one rank.
#
#   bench/mpi_scaling.sh                  # build-mpi/Vardelin, the DsbE ensemble
#   BUILD_DIR=build-x RANKS="1 2" THREADS=2 REPEAT=1 MODELS=path/models bench/mpi_scaling.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-mpi}
case $build in /*) ;; *) build=$repo/$build ;; esac
program=$build/Vardelin
ranks_list=${RANKS:-1 2 4}
threads=${THREADS:-4}
repeat=${REPEAT:-3}
launcher=${MPIEXEC:-mpirun}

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

echo "Vardelin over MPI: $count models of $(basename "$(dirname "$models")"), $threads threads per rank, $(nproc) cores"
printf '%6s %8s %9s\n' ranks wall_s speed-up
one_rank=
for ranks in $ranks_list; do
  best=
  for ((k = 0; k < repeat; ++k)); do
    run=$work/run_$ranks
    rm -rf "$run" && mkdir "$run"
    start=$(date +%s.%N)
    (cd "$run" && "$launcher" "${as_root[@]}" -q --oversubscribe -np "$ranks" "$program" \
       -r "@$repo/examples/demo.flags" --path_to_models "$work/models.txt" --cluster_selection_mode 2 \
       --proportion 2 --number_of_fragment "$templates" --threads "$threads" > stdout.txt 2> stderr.txt) ||
      { echo "run with $ranks ranks failed:" >&2; tail -n 3 "$run/stderr.txt" >&2; exit 1; }
    wall=$(awk -v start="$start" -v end="$(date +%s.%N)" 'BEGIN { print end - start }')
    best=$(awk -v best="${best:-$wall}" -v wall="$wall" 'BEGIN { print wall < best ? wall : best }')
  done
  if [ -z "$one_rank" ]; then
    one_rank=$best
    mv "$work/run_$ranks" "$work/reference"
  elif ! diff -rq "$work/reference" "$run" > /dev/null; then
    echo "the run with $ranks ranks wrote other files than the first" >&2
    exit 1
  fi
  printf '%6d %8.2f %9.2f\n' "$ranks" "$best" "$(awk -v a="$one_rank" -v b="$best" 'BEGIN { print a / b }')"
done
