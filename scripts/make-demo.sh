#!/usr/bin/env bash
# Creates the demo work folder when it does not exist yet: Russian interface, no start-up
# questions, the preset quote-server client ("Dunmeade Internet Server", service 1) connected to
# the quote-server simulator on 127.0.0.1:<port>, a random quote source, and the History
# Database that stores the quotes as bars, the floating quote window with EURUSD, GBPUSD and
# USDJPY and the tick chart, and the history download service (service 4) that back-fills the
# last three days of text history from the history-server simulator on 127.0.0.1:<history port>.
# An existing Marrowind.ini keeps everything but service 1's Host and Port and the history
# download service's HistHost.
#   make-demo.sh <demo folder> [simulator port, default 2597] [history simulator port, default 8089]
set -euo pipefail
demo="$1"
port="${2:-2597}"
hist_port="${3:-8089}"
hist_from=$(date -d '3 days ago' +%d.%m.%Y)
mkdir -p "$demo"
ini="$demo/Marrowind.ini"
if [[ ! -f "$ini" ]]; then
  cat > "$ini" <<INI
[Main]
Lang=0
SymCheck=2
TSCheck=0
RTDCheck=0
ServiceID=4

[SlSort]
Count=4
0=1
1=2
2=3
3=4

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

[Service_4]
Class=TsrHistoryServer
Name=Dunmeade History Server
ServiceType=Dunmeade History Server
AutoStart=1
HistText=1
HistInet=1
HistHost=127.0.0.1:$hist_port
HistTextDT=$hist_from 00:00:00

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
# Point an existing history download service at the history simulator (its HistHost key).
tmp2="$ini.tmp"
awk -v hp="$hist_port" '
  BEGIN { RS = ""; ORS = "\n\n" }
  tolower($0) ~ /\nclass[ \t]*=[ \t]*tsrhistoryserver/ {
    gsub(/\nHistHost=[^\n]*/, "")
    $0 = $0 "\nHistHost=127.0.0.1:" hp
  }
  { print }
' "$ini" > "$tmp2"
mv "$tmp2" "$ini"
