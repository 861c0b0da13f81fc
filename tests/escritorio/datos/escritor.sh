#!/bin/sh
# A helper whose child outlives it, ignores SIGTERM (and, started in the
# background, SIGINT) and writes a file in the folder $1 every 10 ms,
# making the folder again when it is gone.  Prints the child's pid.
sh -c 'trap "" TERM; i=0; while :; do i=$((i+1)); mkdir -p "$0" && : > "$0/$i"; sleep 0.01; done' "$1" &
echo $!
