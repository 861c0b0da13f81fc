#!/bin/sh
# A window manager that cannot start: it says why and ends with 1.
echo "gestor-roto: another window manager already runs on $DISPLAY" >&2
exit 1
