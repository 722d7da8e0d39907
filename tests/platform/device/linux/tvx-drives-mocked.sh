#!/bin/sh
# Runs tools/drives/tvx-drives on two mocked optical drives (udev tree, device nodes, SG_IO answered
# by simulated drives), the way it runs on a machine with real ones.
#
#   tests/platform/device/linux/tvx-drives-mocked.sh [BUILD_DIR]            prints what it lists
#   tests/platform/device/linux/tvx-drives-mocked.sh BUILD_DIR EXPECTED     compares with a file
set -eu
build=${1:-build/default}
host="$build/tests/platform/device/linux/tvx-mock-drives-host"
tool="$build/tools/drives/tvx-drives"
# In a sanitizer build the preloaded library comes before the sanitizer's runtime (tsan.supp).
if [ $# -lt 2 ]; then
  exec umockdev-wrapper "$host" "$tool"
fi
out=$(umockdev-wrapper "$host" "$tool")
printf '%s\n' "$out" | diff -u "$2" -
