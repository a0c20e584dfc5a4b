#!/usr/bin/env bash
# Creates the demo work folder when it does not exist yet: Russian interface, no start-up
# questions, and two random quote sources (one started) so the services grid has rows.
set -euo pipefail
demo="$1"
mkdir -p "$demo"
if [ ! -e "$demo/Marrowind.ini" ]; then
  cat > "$demo/Marrowind.ini" <<'INI'
[Main]
Lang=0
SymCheck=2
TSCheck=0
RTDCheck=0

[Service_2]
Class=TSrRND
Name=Random quotes
ServiceType=Random quotes
AutoStart=1

[Service_3]
Class=TSrRND
Name=Random quotes 2
ServiceType=Random quotes
AutoStart=0

[SlSort]
Count=2
0=2
1=3
INI
fi
