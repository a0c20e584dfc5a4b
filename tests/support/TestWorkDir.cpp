/*
 * Ties a temporary folder to an application context whose clock starts at a fixed noon; files are
 * then reached by paths relative to the context's folder.
 */
#include "support/TestWorkDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TestWorkDir::TestWorkDir()
{
    auto clock = std::make_unique<TManualClock>();
    clock->SetLocal(EncodeDateTime(2024, 3, 13, 12, 0, 0), 180);
    // Kept before the context takes the clock over, so tests can still set it while ctx_ lives.
    clock_ = clock.get();
    ctx_ = std::make_unique<TAppContext>(dir_.path(), std::move(clock));
}

TestWorkDir::~TestWorkDir() = default;

void TestWorkDir::Write(const QString& relative, const QByteArray& bytes) const
{
    const QString path = File(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TestWorkDir::Read(const QString& relative) const
{
    QFile f(File(relative));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool TestWorkDir::Exists(const QString& relative) const
{
    return QFileInfo::exists(File(relative));
}
