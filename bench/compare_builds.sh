#!/usr/bin/env bash
# Runs two builds of Vardelin on every shared ensemble (selection mode 2 by
# default, both divisions) and compares what they write: the report, every template
# file, standard output and standard error. Prints one line per run and ends
# with status 1 when any differs.
#
#   bench/compare_builds.sh [--threads N] [--simd PATH] [--mode M] OLD/Vardelin NEW/Vardelin [DATA [SCRATCH]]
#
# DATA is the shared data folder (../shared/data by default); the archives
# are unpacked into SCRATCH, which also holds the runs (a temporary folder by
# default, removed at the end). --threads runs both builds on N threads (all
# cores by default), --simd runs the new build with VARDELIN_SIMD=PATH, and
# --mode picks templates by selection mode M (2 by default; with --seed 1 the
# random picks of mode 1 are reproducible too).
set -euo pipefail

threads=()
simd=
mode=2
while [ $# -gt 0 ]; do
  case $1 in
    --threads) threads=(--threads "$2"); shift 2 ;;
    --simd) simd=$2; shift 2 ;;
    --mode) mode=$2; shift 2 ;;
    *) break ;;
  esac
done

old=$(realpath "$1")
new=$(realpath "$2")
here=$(cd "$(dirname "$0")/.." && pwd)
data=$(realpath "${3:-$here/../shared/data}")
scratch=${4:-$(mktemp -d)}
keep_scratch=${4:+yes}
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
[ -n "$keep_scratch" ] || trap 'rm -rf "$scratch"' EXIT

flags="$here/examples/demo.flags"
status=0

models_of() {
  local set=$1
  if [ -d "$data/$set/models" ]; then
    echo "$data/$set/models"
  else
    [ -d "$scratch/data/$set/models" ] || { mkdir -p "$scratch/data" && tar -xJf "$data/$set.tar.xz" -C "$scratch/data"; }
    echo "$scratch/data/$set/models"
  fi
}

for set in ubq_nmr_398 ctf_decoys_629 a3y_nmr_32 ubq_xray_46 dsbe_af2_1136 cypa_md_753; do
  models=$(models_of "$set")
  list="$scratch/$set.txt"
  find "$models" -maxdepth 1 -name '*.pdb' | LC_ALL=C sort > "$list"
  count=$(wc -l < "$list")
  templates=200
  [ "$count" -ge 200 ] || templates=20
  for proportion in 1 2; do
    for build in old new; do
      dir="$scratch/$set.$proportion.$build"
      rm -rf "$dir" && mkdir -p "$dir"
      program=$old
      forced=
      if [ $build = new ]; then
        program=$new
        forced=$simd
      fi
      (cd "$dir" && VARDELIN_SIMD=$forced "$program" -r "@$flags" --path_to_models "$list" \
        --cluster_selection_mode "$mode" --proportion $proportion --number_of_fragment $templates --seed 1 \
        --output_dir out "${threads[@]}" > stdout 2> stderr; echo $? > status) || true
      rm -f "$dir/out/summary.tsv" "$dir/out/templates.tsv" "$dir/out/summary.svg"
    done
    if diff -r -q "$scratch/$set.$proportion.old" "$scratch/$set.$proportion.new" > /dev/null; then
      echo "same      $set proportion $proportion ($(ls "$scratch/$set.$proportion.new/out" | wc -l) files, status $(cat "$scratch/$set.$proportion.new/status"))"
    else
      echo "DIFFERENT $set proportion $proportion"
      diff -r -q "$scratch/$set.$proportion.old" "$scratch/$set.$proportion.new" | head -5 || true
      for stream in stdout stderr; do
        cmp -s "$scratch/$set.$proportion.old/$stream" "$scratch/$set.$proportion.new/$stream" ||
          diff "$scratch/$set.$proportion.old/$stream" "$scratch/$set.$proportion.new/$stream" | head -4 || true
      done
      status=1
    fi
  done
done
exit $status
