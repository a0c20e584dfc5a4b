#!/usr/bin/env bash
# Creates the demo work folder when it does not exist yet.
set -euo pipefail
demo="$1"
mkdir -p "$demo"
