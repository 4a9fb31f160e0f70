#!/usr/bin/env bash
# Joins the pieces of a montarix render; submitted to start after every
# task of the array has succeeded (see submit.sh):
#   sbatch --dependency=afterok:ARRAY_JOB_ID join.sbatch JOB.json PIECES_FOLDER OUT.mkv
#SBATCH --job-name=montarix-join
#SBATCH --cpus-per-task=1
#SBATCH --mem=1G
#SBATCH --output=montarix-join-%j.log
set -euo pipefail
job=$1 pieces=$2 out=$3
"${MONTARIX:-montarix}" join "$pieces"/piece-*.mkv -o "$out" --streams-from "$job"
rm -rf -- "$pieces"
