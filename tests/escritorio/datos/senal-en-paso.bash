# Read by bash at its start (BASH_ENV): a signal at an exact step of a
# script.  Just before it runs the command $SENAL_EN inside a function whose
# first argument ends in $SENAL_CON, the script gets $SENAL: SIGINT as from
# a terminal (to its whole process group), another signal as from `kill
# PID`.  functrace carries the trap into the script's functions.
set -T
trap '[ "$BASH_COMMAND" = "$SENAL_EN" ] && [[ "${1:-}" == *"$SENAL_CON" ]] &&
  if [ "$SENAL" = INT ]; then kill -INT 0; else kill -"$SENAL" $$; fi' DEBUG
