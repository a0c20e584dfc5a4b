#!/usr/bin/env bash
# Creates the demo work folder when it does not exist yet: Russian interface, no start-up
# questions, and everywhere the quotes go:
# - the preset quote-server client ("Dunmeade Internet Server", service 1) connected to the
#   quote-server simulator on 127.0.0.1:<port>, and a random quote source (service 2, off);
# - the History Database (service 3) that stores the quotes as bars;
# - the ASCII export (service 4), whose two tasks write the bars to History/Ascii/ every minute
#   (one MetaStock file, one TradeStation file per symbol);
# - the Portal Server (service 5) that hands the quotes to charting programs on 127.0.0.1:2189
#   (tools/portal-test-client shows them);
# - the history download service (service 6) that back-fills the last three days of text
#   history from the history-server simulator on 127.0.0.1:<history port>, from which the
#   database control file (Log/SSMC.log) and its corrected blocks come too;
# - the main window's quote grid ([Main] BetaMode, [QGrid] Show) and the floating quote window
#   with EURUSD, GBPUSD and USDJPY and the tick chart.
# An existing Marrowind.ini keeps everything but service 1's Host and Port and the history
# download service's HistHost; it gets the Portal Server, BetaMode and Show when it has none.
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
BetaMode=1
SymCheck=2
TSCheck=0
RTDCheck=0
ServiceID=6

[SlSort]
Count=6
0=1
1=2
2=3
3=4
4=5
5=6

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

[Service_6]
Class=TsrHistoryServer
Name=Dunmeade History Server
ServiceType=Dunmeade History Server
AutoStart=1
HistText=1
HistInet=1
HistHost=127.0.0.1:$hist_port
HistTextDT=$hist_from 00:00:00

[QGrid]
Show=1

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
# adding them when missing. Turn the quote grid on where the file says nothing of it: add
# [Main] BetaMode=1 and [QGrid] Show=1 when missing (a value the user set stays). Section and
# key names match without regard to case.
tmp="$ini.tmp"
awk -v port="$port" '
  function flush() {
    if (sec == "service_1") { if (!host) print "Host=127.0.0.1"; if (!prt) print "Port=" port }
    if (sec == "main" && !beta) print "BetaMode=1"
    if (sec == "qgrid" && !show) print "Show=1"
    if (sec == "main") seenmain = 1
    if (sec == "qgrid") seenqgrid = 1
  }
  /^[ \t]*\[/ {
    flush()
    name = tolower($0); gsub(/^[ \t]*\[|\][ \t\r]*$/, "", name); sec = name
    host = prt = beta = show = 0; print; next
  }
  sec == "service_1" && tolower($0) ~ /^[ \t]*host[ \t]*=/ { if (!host) print "Host=127.0.0.1"; host = 1; next }
  sec == "service_1" && tolower($0) ~ /^[ \t]*port[ \t]*=/ { if (!prt) print "Port=" port; prt = 1; next }
  sec == "main" && tolower($0) ~ /^[ \t]*betamode[ \t]*=/ { beta = 1 }
  sec == "qgrid" && tolower($0) ~ /^[ \t]*show[ \t]*=/ { show = 1 }
  { print }
  END {
    flush()
    if (!seenmain) { print ""; print "[Main]"; print "BetaMode=1" }
    if (!seenqgrid) { print ""; print "[QGrid]"; print "Show=1" }
  }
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
