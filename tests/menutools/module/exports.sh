#!/usr/bin/env bash
# KeystaveModule exports its two entries and nothing of the settings store it carries inside.
#   exports.sh <KeystaveModule.so>
set -euo pipefail
symbols=$(nm -D --defined-only "$1" | awk '{print $3}' | sort)
[ "$symbols" = "$(printf 'GRWBundleMain\nGRWBundleMessage')" ] || { echo "exports: the module exports:"; echo "$symbols"; exit 1; }
! nm -D "$1" | grep -q AppPrefs || { echo "exports: the module names AppPrefs symbols"; exit 1; }
echo "exports: GRWBundleMain and GRWBundleMessage only"
