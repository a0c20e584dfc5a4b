#pragma once
// A fresh temporary work folder with its own application context and a manual clock.
// Each test that touches process-wide state creates one; everything is removed afterwards.
#include "model/mn_AppContext.h"
#include "model/mn_Clock.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TestWorkDir {
public:
    TestWorkDir();
    ~TestWorkDir();

    /// The work folder with a trailing "/".
    QString Path() const { return ctx_->WorkDir; }
    /// Absolute path of a file inside the work folder.
    QString File(const QString& relative) const { return ctx_->WorkDir + relative; }
    TManualClock& Clock() { return *clock_; }
    TAppContext& Context() { return *ctx_; }

    /// Writes bytes to a file inside the work folder (creating folders on the way).
    void Write(const QString& relative, const QByteArray& bytes) const;
    /// Reads a file inside the work folder ("" when missing).
    QByteArray Read(const QString& relative) const;
    bool Exists(const QString& relative) const;

private:
    QTemporaryDir dir_;
    TManualClock* clock_ = nullptr;
    std::unique_ptr<TAppContext> ctx_;
};
