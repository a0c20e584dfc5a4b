#!/usr/bin/env bash
# Creates the demo work folder when it does not exist yet: Russian interface, no start-up
# questions, the preset quote-server client ("Dunmeade Internet Server", service 1) connected to
# the quote-server simulator on 127.0.0.1:<port>, a random quote source, and the History
# Database that stores the quotes as bars, and the floating quote window with EURUSD, GBPUSD and
# USDJPY and the tick chart. An existing Marrowind.ini keeps everything but
# service 1's Host and Port.
#   make-demo.sh <demo folder> [simulator port, default 2597]
set -euo pipefail
demo="$1"
port="${2:-2597}"
mkdir -p "$demo"
ini="$demo/Marrowind.ini"
if [[ ! -f "$ini" ]]; then
  cat > "$ini" <<INI
[Main]
Lang=0
SymCheck=2
TSCheck=0
RTDCheck=0
ServiceID=3

[SlSort]
Count=3
0=1
1=2
2=3

[Service_1]
Class=TsrNetClientDM
Name=Dunmeade Internet Server
ServiceType=Dunmeade Internet Server
AutoStart=1
Host=127.0.0.1
Port=$port
AutoScan=0
Proxy=0

[Service_2]
Class=TSrRND
Name=Random quotes
ServiceType=Random quotes
AutoStart=0

[Service_3]
Class=TSrQBase
Name=History Database
ServiceType=History Database
AutoStart=1

[Fly]
FlyShow=1
Win=5

[QGridFly]
Count=3
0=1
1=2
2=4
ActSym=1
INI
  exit 0
fi
# Point the existing service 1 at the simulator: replace Host and Port inside [Service_1],
# adding them when missing. Section and key names match without regard to case.
tmp="$ini.tmp"
awk -v port="$port" '
  function flush() { if (insec) { if (!host) print "Host=127.0.0.1"; if (!prt) print "Port=" port } }
  /^[ \t]*\[/ { flush(); insec = (tolower($0) ~ /^[ \t]*\[service_1\][ \t\r]*$/); host = prt = 0; print; next }
  insec && tolower($0) ~ /^[ \t]*host[ \t]*=/ { if (!host) print "Host=127.0.0.1"; host = 1; next }
  insec && tolower($0) ~ /^[ \t]*port[ \t]*=/ { if (!prt) print "Port=" port; prt = 1; next }
  { print }
  END { flush() }
' "$ini" > "$tmp"
mv "$tmp" "$ini"
