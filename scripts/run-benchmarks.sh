#!/usr/bin/env bash
# Runs every benchmark program in bench/; results are printed, never asserted. bench_layout_window
# opens one document: a layout of 10,000 files that bench_layout_open makes for it in a temporary
# folder (bench_layout_open runs it beside its own figures too).
set -uo pipefail
build=${1:-build/default}
work=$(mktemp -d "${TMPDIR:-/tmp}/tvx-benchmarks.XXXXXX")
trap 'rm -rf "$work"' EXIT
for b in $(find "$build/bench" -type f -executable -name 'bench_*' 2>/dev/null | sort); do
  echo "== $(basename "$b")"
  case $(basename "$b") in
    bench_layout_window)
      "$(dirname "$b")/bench_layout_open" --make 10000 "$work" >/dev/null &&
        echo "a layout of 10,000 files: seconds until shown, until ready | CPU seconds, MB held | the totals" &&
        "$b" "$work/10000.tvxd"
      rm -rf "${work:?}"/*
      ;;
    *) "$b" ;;
  esac
done
for s in bench/*.sh; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  bash "$s" "$build"
done
