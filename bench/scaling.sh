#!/usr/bin/env bash
# Whole-program runs on ensembles of 500, 1000, 2000 and 5000 models made from
# the real decoys of ../shared/data (every atom moved by a normal deviate of
# 0.15 Å per axis, so that copies of one decoy stay about 0.3 Å apart),
# written as PDB files into a temporary folder that is removed afterwards.
# Prints per size the wall time, the CPU time, the peak memory and the split
# of the wall time that --timings reports.
#
#   bench/scaling.sh                 # build/Vardelin, all cores
#   BUILD_DIR=build-x SIZES="500 1000" THREADS=1 bench/scaling.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
case $build in /*) ;; *) build=$repo/$build ;; esac
program=$build/Vardelin
sizes=${SIZES:-500 1000 2000 5000}
sources=${SOURCE_MODELS:-$repo/../shared/data/ctf_decoys_629/models}
threads=${THREADS:-}

[ -x "$program" ] || { echo "no program at $program (build first, or set BUILD_DIR)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vardelin_scaling.XXXXXX")
trap 'rm -rf "$work"' EXIT

largest=0
for n in $sizes; do [ "$n" -gt "$largest" ] && largest=$n; done

# Model k is source decoy k modulo their number, its coordinates moved by
# Box-Muller deviates; the generator is seeded once, so the ensemble is the
# same from run to run.
mkdir "$work/models"
find "$sources" -maxdepth 1 -name '*.pdb' | sort > "$work/sources.txt"
awk -v count="$largest" -v folder="$work/models" -v sigma=0.15 '
  function deviate(  u, v) { u = 1 - rand(); v = rand(); return sigma * sqrt(-2 * log(u)) * cos(6.283185307179586 * v) }
  BEGIN { srand(20240601) }
  { path[NR] = $0 }
  END {
    for (s = 1; s <= NR; ++s) {
      lines[s] = 0
      while ((getline line < path[s]) > 0) text[s, ++lines[s]] = line
      close(path[s])
    }
    for (k = 0; k < count; ++k) {
      s = k % NR + 1
      out = sprintf("%s/model_%05d.pdb", folder, k)
      for (l = 1; l <= lines[s]; ++l) {
        line = text[s, l]
        if (line ~ /^(ATOM  |HETATM)/)
          line = substr(line, 1, 30) sprintf("%8.3f%8.3f%8.3f", substr(line, 31, 8) + deviate(), \
                 substr(line, 39, 8) + deviate(), substr(line, 47, 8) + deviate()) substr(line, 55)
        print line > out
      }
      close(out)
    }
  }' "$work/sources.txt"

echo "Vardelin on ensembles from $(basename "$(dirname "$sources")"), $(nproc) cores${threads:+, --threads $threads}"
printf '%7s %9s %9s %9s | %9s %9s %11s %9s %9s\n' models wall_s cpu_s peak_MB loading RMSDs extraction writing rest
find "$work/models" -name '*.pdb' | sort > "$work/all.txt"
for n in $sizes; do
  sed -n "1,${n}p" "$work/all.txt" > "$work/list.txt"
  run=$work/run_$n
  mkdir "$run"
  (cd "$run" && /usr/bin/time -v -o "$work/time.txt" "$program" -r "@$repo/examples/demo.flags" \
     --path_to_models "$work/list.txt" ${threads:+--threads "$threads"} --timings > stdout.txt 2> timings.txt) ||
    { echo "run of $n models failed:" >&2; tail -n 3 "$run/stdout.txt" "$run/timings.txt" >&2; exit 1; }
  # Elapsed time comes as [h:]m:s.
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0
                                               for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$work/time.txt")
  cpu=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' "$work/time.txt")
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 / 1024 }' "$work/time.txt")
  phase() { awk -v label="$1" 'index($0, "  " label " ") == 1 { print $NF }' "$run/timings.txt"; }
  printf '%7d %9.2f %9.2f %9.0f | %9.2f %9.2f %11.2f %9.2f %9.2f\n' "$n" "$wall" "$cpu" "$peak" \
    "$(phase loading)" "$(phase RMSDs)" "$(phase 'cluster extraction')" "$(phase writing)" "$(phase rest)"
  rm -rf "$run"
done
