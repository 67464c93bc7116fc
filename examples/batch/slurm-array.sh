#!/bin/bash
# One Slurm array task per job of a gxsimp job file. Submit from anywhere:
#
#   n=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["jobs"]))' examples/jobs.json)
#   sbatch --array=0-$((n - 1)) examples/batch/slurm-array.sh examples/jobs.json
#
# Task K runs job K of the file (jobs count from 0, as SLURM_ARRAY_TASK_ID
# does here), in the job file's folder, with its output in JOBS-stem.logs/
# beside the job file and the one-line summary in the task's Slurm log.
# gxsimp renders off screen through Mesa's EGL, so the nodes need no display
# or GPU. Set GXSIMP to the program when it is not on PATH.
#SBATCH --job-name=gxsimp
#SBATCH --cpus-per-task=4
#SBATCH --mem=4G
#SBATCH --time=00:30:00
#SBATCH --output=gxsimp-%A_%a.log
set -euo pipefail
jobs=${1:?usage: sbatch --array=0-N examples/batch/slurm-array.sh JOBS.json}
: "${SLURM_ARRAY_TASK_ID:?run this script as a Slurm array task (sbatch --array=...)}"
exec "${GXSIMP:-gxsimp}" batch "$jobs" --only "$SLURM_ARRAY_TASK_ID"
