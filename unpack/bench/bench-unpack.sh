#!/usr/bin/env bash
# Times our extractor against bsdtar on the same archives in the same run.
#   unpack/bench/bench-unpack.sh [path/to/unpack] [runs]
# Default program: build/bench/bin/unpack (cmake --preset bench && cmake --build build/bench
# --target unpack). Prints the median wall time of each tool and their ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-$root/build/bench/bin/unpack}
runs=${2:-9}
fixtures=$root/../shared/fixtures/rar/valid
command -v bsdtar >/dev/null || { echo "bsdtar is missing (Debian: libarchive-tools)" >&2; exit 1; }
[ -x "$program" ] || { echo "no extractor at $program" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median of the wall times (ms) of `runs` runs of a command extracting into a fresh folder.
median_ms() {
  local times=() i start end
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p" |
    awk '{ printf "%.2f", $1 / 1000 }'
}

printf '%-32s %10s %10s %8s\n' archive "ours ms" "bsdtar ms" ratio
for name in rar_multi_lzss_blocks.rar rar_binary_data.rar rar5_arm.rar rar5_multiple_files.rar; do
  archive=$fixtures/$name
  if ! "$program" t "$archive" >/dev/null 2>&1; then
    printf '%-32s %s\n' "$name" "skipped: our extractor cannot read it in this build"
    continue
  fi
  ours=$(median_ms "$program" x -y "$archive" "$work/out/")
  theirs=$(median_ms bsdtar -xf "$archive" -C "$work/out")
  printf '%-32s %10s %10s %8s\n' "$name" "$ours" "$theirs" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
done
