#!/usr/bin/env bash
# scripts/screenshot ended early by an X server that does not start: it signals nothing of its
# caller (this shell shares its process group) and leaves no temporary folder.
set -u
root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/tmp"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/cmake"
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/Xvfb"
chmod +x "$scratch/bin/cmake" "$scratch/bin/Xvfb"
PATH="$scratch/bin:$PATH" TMPDIR="$scratch/tmp" "$root/scripts/screenshot" >"$scratch/log" 2>&1
status=$?
if [ "$status" -eq 0 ]; then
  echo "screenshot succeeded without an X server"
  exit 1
fi
left=$(ls -A "$scratch/tmp")
if [ -n "$left" ]; then
  echo "screenshot left behind: $left"
  exit 1
fi
echo "screenshot failed alone (status $status) and left nothing behind"
