#!/usr/bin/env bash
# Measures how native-like the templates of each selection are on the 1CTF
# decoys against their native, by the program's own assessment: one table row
# per selection (precision within 1, 1.5 and 2 A, coverage within 1 A, mean
# best template RMSD, best possible), for 200 and for 50 templates. Random
# picks use --seed 1.
#
#   bench/selection_table.sh BUILD/Vardelin [DATA [SCRATCH]]
set -euo pipefail

program=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
data=$(realpath "${2:-$here/../shared/data}")
scratch=${3:-$(mktemp -d)}
keep_scratch=${3:+yes}
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
[ -n "$keep_scratch" ] || trap 'rm -rf "$scratch"' EXIT

set_dir="$data/ctf_decoys_629"
find "$set_dir/models" -maxdepth 1 -name '*.pdb' | LC_ALL=C sort > "$scratch/models.txt"

figure() { grep -P "^# $2\t" "$1" | cut -f2; }

row() {
  local label=$1 templates=$2
  shift 2
  local dir="$scratch/run_${templates}_$RANDOM"
  rm -rf "$dir"
  if ! "$program" -r "@$here/examples/demo.flags" --path_to_models "$scratch/models.txt" --number_of_fragment "$templates" \
    --path_to_native "$set_dir/native_1ctf.pdb" --output_dir "$dir" "$@" > "$dir.out" 2> "$dir.err"; then
    printf '| %s | fatal: %s | | | |\n' "$label" "$(grep -o '#.*' "$dir.err" | head -1 | sed 's/ *$//')"
    return
  fi
  local table="$dir/assessment.tsv"
  printf '| %s | %s / %s / %s | %s | %s | %s |\n' "$label" \
    "$(figure "$table" precision_1.0)" "$(figure "$table" precision_1.5)" "$(figure "$table" precision_2.0)" \
    "$(figure "$table" coverage_1.0)" "$(figure "$table" mean_best_template_rmsd)" \
    "$(figure "$table" best_possible_1.0) / $(figure "$table" best_possible_1.5) / $(figure "$table" best_possible_2.0)"
}

for templates in 200 50; do
  echo "$templates templates per position:"
  echo
  echo "| selection | precision < 1 / 1.5 / 2 Å | coverage < 1 Å | mean best (Å) | best possible < 1 / 1.5 / 2 Å |"
  echo "|---|---|---|---|---|"
  row "by size, random (defaults, --seed 1)" "$templates" --seed 1
  row "by size, nearest the centre" "$templates" --cluster_selection_mode 2
  row "equal shares, 10 per cluster" "$templates" --proportion 2 --cluster_selection_mode 2
  row "equal shares, 1 per cluster, nearest" "$templates" --proportion 2 --fragment_per_cluster 1 --cluster_selection_mode 2
  row "consensus" "$templates" --selection consensus
  echo
done
