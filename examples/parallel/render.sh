#!/usr/bin/env bash
# Renders a montarix job in N pieces with GNU parallel, then joins them
# without re-encoding.
#
#   render.sh JOB.json OUT.mkv N [GNU parallel options...]
#
#   render.sh job.json out.mkv 8                                  # the local cores
#   render.sh job.json out.mkv 32 --sshlogin 16/host1,16/host2    # hosts sharing the folders
#   PIECES_SEND=1 render.sh job.json out.mkv 32 --sshlogin 16/host1,16/host2
#                                     # hosts without them: the job's folder is sent, the pieces return
#
# MONTARIX names the program (default: montarix on the PATH; on other hosts, theirs).
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 JOB.json OUT.mkv N [GNU parallel options...]" >&2
  exit 2
fi
job=$(realpath -- "$1") out=$(realpath -m -- "$2") n=$3
shift 3
montarix=${MONTARIX:-montarix}
case $n in '' | *[!0-9]* | 0) echo "$0: N must be a whole number above 0, not '$n'" >&2; exit 2 ;; esac

if [ -z "${PIECES_SEND:-}" ]; then
  # Every host sees the job, its files and the pieces' folder at the same paths.
  pieces=$(mktemp -d "$(dirname -- "$out")/.pieces-XXXXXX")
  trap 'rm -rf -- "$pieces"' EXIT
  seq 0 $((n - 1)) | parallel -q --will-cite --halt now,fail=1 "$@" \
    "$montarix" render "$job" --segment {}/"$n" -o "$pieces"/piece-{}.mkv
else
  # The job's folder (holding every file the job reads) goes to each host once (rsync keeping modification
  # times: pieces of one job are known by its files' sizes and times), each
  # piece comes back into it and is removed there.
  cd -- "$(dirname -- "$job")/.."
  folder=$(basename -- "$(dirname -- "$job")")
  pieces=$folder/.pieces-$$
  mkdir -p -- "$pieces"
  trap 'rm -rf -- "$pieces"' EXIT
  seq 0 $((n - 1)) | parallel -q --will-cite --halt now,fail=1 --rsync-opts -rlDzRt \
    --basefile "$folder" --return "$pieces"/piece-{}.mkv --cleanup "$@" \
    sh -c 'mkdir -p "$1" && exec "$2" render "$3" --segment "$4/$5" -o "$1/piece-$4.mkv"' sh \
    "$pieces" "$montarix" "$folder/$(basename -- "$job")" {} "$n"
fi
"$montarix" join "$pieces"/piece-*.mkv -o "$out" --streams-from "$job"
