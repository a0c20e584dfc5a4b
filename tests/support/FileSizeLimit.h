// A limit on the size of the files this process writes, for tests of a write that fails as on a
// full disk.
#pragma once

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

/// Files of this process may not grow past a limit while it lives (SIGXFSZ ignored, so a write
/// past it fails with EFBIG as a full disk fails with ENOSPC, instead of ending the process).
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit l = old_;
        l.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &l), 0);
    }
    ~TFileSizeLimit() { Lift(); }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

    /// Gives the old limit back before the end of the scope.
    void Lift()
    {
        if (!lifted_)
            setrlimit(RLIMIT_FSIZE, &old_);
        lifted_ = true;
    }

private:
    rlimit old_{};
    bool lifted_ = false;
};
