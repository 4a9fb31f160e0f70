#!/usr/bin/env bash
# One piece of a montarix render; submitted as a job array (see submit.sh):
#   sbatch --array=0-7 render.sbatch JOB.json PIECES_FOLDER
# Slurm numbers the tasks in SLURM_ARRAY_TASK_ID and counts them in
# SLURM_ARRAY_TASK_COUNT; the job, its files and the pieces' folder are on a
# file system every node mounts.
#SBATCH --job-name=montarix-piece
#SBATCH --cpus-per-task=4
#SBATCH --mem=2G
#SBATCH --output=montarix-piece-%A_%a.log
set -euo pipefail
job=$1 pieces=$2
mkdir -p -- "$pieces"
exec "${MONTARIX:-montarix}" render "$job" --segment "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" \
  -o "$pieces/piece-$SLURM_ARRAY_TASK_ID.mkv"
