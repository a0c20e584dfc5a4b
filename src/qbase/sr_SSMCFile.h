#pragma once
// The database control file hstmntbr.bin, read and verified without side effects, and the plan
// of re-download requests made from its corrected blocks. TSSMC (sr_SSMC.h) fetches the file and
// acts on both.
//
// The reader takes bytes the caller has bounded (at most SSMCMaxSize) and reports each refusal
// as one message code with its text, the way the control file's log writes it.
#include "model/mn_DateTime.h"
#include "qbase/sr_QBaseRecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

constexpr qint64 SSMCMinSize = 10222;
constexpr qint64 SSMCMaxSize = 78825868;
constexpr int SSMCHeaderSize = 60;

struct TSSMCHeader {
    int32_t Version = 4;
    int32_t SymbolCount = 75;
    int32_t MaxDate = 0;
    int32_t SpikeCount = 0;
    int32_t EndBlockSize = 0;
    int64_t SymbolSum = 0;
    int64_t DateSum = 0;
    int64_t MinuteSum = 0;
    int64_t SpikeSum = 0;
    int64_t EndBlockSum = 0;
};

/// The control file's log texts by message code, in the interface language.
QString SSMCMessage(int code);
/// Translates the log's texts (installed with the interface dictionary; none: Russian).
std::function<QString(const QString&)>& SSMCTranslator();

/// What reading one control file gave.
struct TSSMCReadResult {
    bool Accepted = false;
    TSSMCHeader Header; ///< the file's header when accepted, else the reset header
    TBlockList SpikeList; ///< the valid block records when accepted
    /// Log lines in order (messages 23..29 and the removed blocks).
    QStringList Log;
};

/// Reads and verifies the bytes of a control file.
TSSMCReadResult ReadSSMC(const QByteArray& bytes);
/// Reads a file (refused without reading it when its size is outside the limits).
TSSMCReadResult ReadSSMCFile(const QString& fileName);
/// Writes a control file for symbols x days of minute counts and blocks, with its sums (tests,
/// benchmarks and the simulator). counts(s, d) gives the count of symbol s (1..) on day index d.
QByteArray MakeSSMC(int symbolCount, int maxDate, const std::function<int(int s, int d)>& counts,
    const TBlockList& blocks, int endBlockSize = 0);

/// The last closed server day of a server time (the day before, or Friday when a weekend time
/// was moved back to Friday's close).
int SSMCLastClosedDay(TDateTime serverTime);

/// What the planner needs.
struct TSSMCPlanInput {
    const TBlockList* Spikes = nullptr;
    int MaxDate = 0;
    /// The server's Date of the last response, in server time.
    TDateTime ServerTime = 0;
    /// The store's corrected-block list.
    const TBlockList* Corrected = nullptr;
    /// Whether the local database holds a day record of a built-in symbol on that day number.
    std::function<bool(int dayNumber)> LocalDay;
};
/// The blocks to fetch again, in the order of the control file's list.
TBlockList PlanSpikeDownload(const TSSMCPlanInput& in);
