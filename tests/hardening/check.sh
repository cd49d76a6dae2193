#!/usr/bin/env bash
# Checks that the built program and its helper library carry the hardening of the build:
# position-independent code, full RELRO (read-only relocations, bound at load), the stack
# protector, and in the optimised build types the fortified C library calls in the program
# (the helper library copies into its callers' buffers, whose size no check can know).
#   check.sh debug|optimized PROGRAM [LIBRARY...]
set -u
kind=$1; shift
program=$1
failed=0
fail() { echo "$1: $2"; failed=1; }
for f in "$@"; do
  [[ -f $f ]] || { fail "$f" "missing"; continue; }
  readelf -hW "$f" | grep -q 'Type:[[:space:]]*DYN' || fail "$f" "not position-independent"
  readelf -lW "$f" | grep -q 'GNU_RELRO' || fail "$f" "no RELRO segment"
  readelf -dW "$f" | grep -Eq '\(BIND_NOW\)|\(FLAGS_1\).*NOW' || fail "$f" "relocations not bound at load (no -z now)"
  syms=$(readelf --dyn-syms -W "$f")
  grep -q '__stack_chk_fail' <<<"$syms" || fail "$f" "no stack protector"
  if [[ $kind == optimized && $f == "$program" ]]; then
    grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$(grep -v __stack_chk_fail <<<"$syms")" ||
      fail "$f" "no fortified C library call"
  fi
done
exit $failed
