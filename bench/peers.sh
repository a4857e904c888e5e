#!/usr/bin/env bash
# The program beside two independent tools of the field on DsbE (1,136
# models, 120 positions of 17 residues), measured side by side in one run:
# Vardelin end to end (selection mode 2) on one thread and on every core,
# with its --timings split;
# the GROMOS clustering of gmx cluster (Debian's gromacs) on the CA windows of
# a few positions, cutoff 0.1 nm, per position end to end; and the RMSD matrix
# of those windows by mdtraj (Debian's python3-mdtraj), on one thread. Prints
# the least and the median of the repetitions and the ratios:
#
#   gmx per position / Vardelin per position, one thread      (target 100)
#   gmx over all positions / Vardelin on every core             (target 300)
#   mdtraj's matrix / Vardelin per position, one thread         (target 10)
#
#   bench/peers.sh [PROGRAM [REPETITIONS [POSITIONS]]]
#     PROGRAM      build/Vardelin by default
#     REPETITIONS  3 by default
#     POSITIONS    the positions the peers run, "30 60 90" by default
#
# Needs gromacs and python3-mdtraj: scripts/install-deps bench.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$here/build/Vardelin}")
repetitions=${2:-3}
positions=${3:-30 60 90}
data=$here/../shared/data
python=${PYTHON:-/usr/bin/python3}
command -v gmx > /dev/null || { echo "peers.sh: gmx not found (scripts/install-deps bench)" >&2; exit 1; }
"$python" -c 'import mdtraj' 2> /dev/null || { echo "peers.sh: $python has no mdtraj (scripts/install-deps bench)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vardelin_peers.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xJf "$data/dsbe_af2_1136.tar.xz" -C "$work"
find "$work/dsbe_af2_1136/models" -maxdepth 1 -name '*.pdb' | LC_ALL=C sort > "$work/models.txt"
for p in $positions; do "$python" "$here/bench/peers.py" window "$work/models.txt" "$p" 17 "$work/window_$p.pdb"; done

now() { date +%s.%N; }
# Wall seconds of a command, its output discarded.
seconds_of() {
  local start
  start=$(now)
  "$@" > /dev/null 2>&1
  awk -v start="$start" -v stop="$(now)" 'BEGIN { printf "%.4f\n", stop - start }'
}
# One run of the program with the given arguments: its wall seconds; its
# --timings split appended to the file phases, each line "label phase seconds".
vardelin() {
  local label=$1 dir=$work/run
  shift
  rm -rf "$dir" && mkdir "$dir"
  local start
  start=$(now)
  (cd "$dir" && "$program" -r "@$here/examples/demo.flags" --path_to_models "$work/models.txt" \
    --cluster_selection_mode 2 --seed 1 --output_dir out --timings "$@" > stdout 2> timings)
  awk -v start="$start" -v stop="$(now)" 'BEGIN { printf "%.4f\n", stop - start }'
  awk -v label="$label" 'NF == 2 && $2 ~ /^[0-9.]+$/ { print label, $1, $2 }
                         NF == 3 && $3 ~ /^[0-9.]+$/ { print label, $1 "_" $2, $3 }' "$dir/timings" >> "$work/phases"
}
gmx_cluster() {
  (cd "$work" && GMX_MAXBACKUP=-1 seconds_of sh -c "echo '0 0' | gmx cluster -f window_$1.pdb -s window_$1.pdb \
    -method gromos -cutoff 0.1 -g cluster.log -o cluster.xpm -dist distances.xvg")
}

one=() all=() gmx=() matrix=()
for ((r = 0; r < repetitions; ++r)); do
  one+=("$(vardelin one_thread --threads 1)")
  all+=("$(vardelin every_core)")
  for p in $positions; do
    gmx+=("$(gmx_cluster "$p")")
    matrix+=("$(OMP_NUM_THREADS=1 "$python" "$here/bench/peers.py" matrix "$work/window_$p.pdb")")
  done
done
clustered=$(grep -c '^clustering for residue' "$work/run/out/rsd_scores.out")

least() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
figures() { printf '%8.3f / %8.3f' "$(least "$@")" "$(median "$@")"; }

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), family $(grep -m1 'cpu family' /proc/cpuinfo | awk '{print $NF}'), $(nproc) cores, AVX-512: $(grep -qw avx512f /proc/cpuinfo && echo yes || echo no)"
echo "program: $("$program" --version | tr '\n' ' ')"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "seconds, least / median of $repetitions (peers: over positions $positions)"
echo "  Vardelin, one thread, $clustered positions   $(figures "${one[@]}")"
echo "  Vardelin, every core                  $(figures "${all[@]}")"
echo "  gmx cluster -method gromos, a position $(figures "${gmx[@]}")"
echo "  mdtraj RMSD matrix, a position         $(figures "${matrix[@]}")"
echo "--timings split, seconds, least / median:"
for label in one_thread every_core; do
  printf '  %-11s' "$label"
  for phase in loading RMSDs cluster_extraction writing rest total; do
    awk -v label="$label" -v phase="$phase" '$1 == label && $2 == phase { print $3 }' "$work/phases" | sort -g |
      awk -v phase="$phase" '{ v[NR] = $1 } END { printf "  %s %.3f / %.3f", phase, v[1], v[int((NR + 1) / 2)] }'
  done
  echo
done
ratio() { awk "BEGIN { printf \"%.1f\", $1 }"; }
for pick in least median; do
  v1=$($pick "${one[@]}") va=$($pick "${all[@]}") g=$($pick "${gmx[@]}") m=$($pick "${matrix[@]}")
  echo "ratios ($pick):"
  echo "  gmx per position / Vardelin per position, one thread   $(ratio "$g / ($v1 / $clustered)")  (target 100)"
  echo "  gmx over all positions / Vardelin, every core          $(ratio "$g * $clustered / $va")  (target 300)"
  echo "  mdtraj matrix / Vardelin per position, one thread      $(ratio "$m / ($v1 / $clustered)")  (target 10)"
done
