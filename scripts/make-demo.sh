#!/usr/bin/env bash
# Creates the demo work folder when it does not exist yet: Russian interface, no start-up
# questions, the preset quote-server client ("Dunmeade Internet Server", service 1) connected to
# the quote-server simulator on 127.0.0.1:<port>, a random quote source, and the History
# Database that stores the quotes as bars, the floating quote window with EURUSD, GBPUSD and
# USDJPY and the tick chart, the ASCII export, whose two tasks write the bars to History/Ascii/
# every minute (one MetaStock file, one TradeStation file per symbol), and the Portal Server that
# hands the quotes to charting programs on 127.0.0.1:2189 (tools/portal-test-client shows them).
# An existing Marrowind.ini keeps everything but service 1's Host and Port, and gets the Portal
# Server when it has none.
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
ServiceID=5

[SlSort]
Count=5
0=1
1=2
2=3
3=4
4=5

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
Class=TSrQBaseAscii
Name=ASCII Maker
ServiceType=ASCII Maker
AutoStart=1
FirstHTask=0
HTaskCount=2
HTask1_Enable=1
HTask1_HistoryType=0
HTask1_Interval=1
HTask1_HistoryLen=2
HTask1_Refresh=1
HTask1_SymbolList=,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,
HTask1_TextPath=History\\Ascii\\
HTask1_TimeType=1
HTask2_Enable=1
HTask2_HistoryType=1
HTask2_Interval=5
HTask2_HistoryLen=2
HTask2_Refresh=1
HTask2_SymbolList=,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,
HTask2_TextPath=History\\Ascii\\
HTask2_TimeType=1

[Service_5]
Class=TsrPortalServer
Name=Portal Server
ServiceType=Portal Server
AutoStart=1
Local=1
NetServer=0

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
# The Portal Server: added under the next free service number when the file has none.
if ! grep -qiE '^[[:space:]]*class[[:space:]]*=[[:space:]]*tsrportalserver[[:space:]]*$' "$ini"; then
  next=$(( $(grep -ioE '^[[:space:]]*\[service_[0-9]+\]' "$ini" | grep -oE '[0-9]+' | sort -n | tail -1) + 1 ))
  printf '\n[Service_%d]\nClass=TsrPortalServer\nName=Portal Server\nServiceType=Portal Server\nAutoStart=1\nLocal=1\nNetServer=0\n' "$next" >> "$ini"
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
