#!/usr/bin/env bash
# Submits a montarix render in N pieces and the join that waits for them.
#   submit.sh JOB.json OUT.mkv N
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 JOB.json OUT.mkv N" >&2
  exit 2
fi
here=$(dirname -- "$(realpath -- "$0")")
job=$(realpath -- "$1") out=$(realpath -m -- "$2") n=$3
case $n in '' | *[!0-9]* | 0) echo "$0: N must be a whole number above 0, not '$n'" >&2; exit 2 ;; esac
pieces=$(dirname -- "$out")/.pieces-$(basename -- "$out")
array=$(sbatch --parsable --array=0-$((n - 1)) "$here/render.sbatch" "$job" "$pieces")
sbatch --parsable --dependency=afterok:"${array%%;*}" "$here/join.sbatch" "$job" "$pieces" "$out"
