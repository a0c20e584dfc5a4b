#pragma once
// The time conversions the services need (local time, GMT and server time, which is W. Europe
// time). The services reach them through IServerTime so that tests can fix the offsets; the
// program's implementation asks the system's zone data.
#include "model/mn_DateTime.h"

#include <memory>

class IServerTime {
public:
    virtual ~IServerTime() = default;
    virtual TDateTime GmtToLocal(TDateTime gmt) const = 0;
    virtual TDateTime LocalToGmt(TDateTime local) const = 0;
    /// GMT to server time.
    virtual TDateTime GmtToGmt1(TDateTime gmt) const = 0;
    /// Server time to GMT.
    virtual TDateTime Gmt1ToGmt(TDateTime gmt1) const = 0;
};

/// Local time from the system's zone, server time from Europe/Berlin (one hour ahead of GMT
/// when the zone data is missing).
/// The system's zone is taken when the object is made.
class TSystemServerTime : public IServerTime {
public:
    TSystemServerTime();
    ~TSystemServerTime() override;
    TDateTime GmtToLocal(TDateTime gmt) const override;
    TDateTime LocalToGmt(TDateTime local) const override;
    TDateTime GmtToGmt1(TDateTime gmt) const override;
    TDateTime Gmt1ToGmt(TDateTime gmt1) const override;

private:
    struct Zone;
    std::unique_ptr<Zone> local_;
    std::unique_ptr<Zone> server_;
};

/// Fixed offsets in minutes (local minus GMT, server minus GMT); tests and simulations.
class TFixedServerTime : public IServerTime {
public:
    TFixedServerTime(int localMinutes, int serverMinutes)
        : local_(localMinutes)
        , server_(serverMinutes)
    {
    }
    TDateTime GmtToLocal(TDateTime gmt) const override { return shift(gmt, local_); }
    TDateTime LocalToGmt(TDateTime local) const override { return shift(local, -local_); }
    TDateTime GmtToGmt1(TDateTime gmt) const override { return shift(gmt, server_); }
    TDateTime Gmt1ToGmt(TDateTime gmt1) const override { return shift(gmt1, -server_); }

private:
    static TDateTime shift(TDateTime dt, int minutes)
    {
        return MsToDateTime(DateTimeToMs(dt) + minutes * MSecsPerMinute);
    }
    int local_;
    int server_;
};
