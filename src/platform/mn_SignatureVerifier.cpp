/*
 * Runs osslsigncode on a file and turns its printed report into a TSignatureResult. Each Verify
 * call has its own process, timer and output buffer. Exit, failed start and timeout all lead to
 * one finish step, which parses what was gathered and calls back once. The signer's name is
 * reported even when the check fails, so it means nothing without Trusted.
 */
#include "platform/mn_SignatureVerifier.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

TSignatureResult ParseOsslVerifyOutput(const QByteArray& output, int exitCode)
{
    TSignatureResult r;
    const QString text = QString::fromUtf8(output.left(TOsslSignVerifier::OutputLimit));
    const QStringList lines = text.split(u'\n');
    int signatures = 0;
    bool inSigner = false;
    bool succeeded = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Signature Index:")))
            ++signatures;
        if (line == QLatin1String("Succeeded"))
            succeeded = true;
        if (line.startsWith(QLatin1String("Signer's certificate:"))) {
            inSigner = true;
            continue;
        }
        // Only the block from the signer heading to the next empty line counts, so subjects of
        // other certificates in the report are passed over.
        if (inSigner && line.startsWith(QLatin1String("Subject:")) && r.Signer.isEmpty()) {
            // "/C=../O=Maker Ltd/CN=Maker Ltd" or "C=.., O=.., CN=..": the common name.
            const QString subject = line.mid(8).trimmed();
            const qsizetype cn = subject.lastIndexOf(QLatin1String("CN="));
            if (cn >= 0) {
                QString name = subject.mid(cn + 3);
                // The name ends where the next attribute begins, not at any comma: "CN=Maker,
                // Inc., O=Maker" gives "Maker, Inc.".
                const qsizetype end = name.indexOf(QRegularExpression(QStringLiteral("(/[A-Za-z]+=|, ?[A-Za-z]+=)")));
                if (end >= 0)
                    name = name.left(end);
                r.Signer = name.trimmed();
            }
        }
        if (line.isEmpty())
            inSigner = false;
    }
    if (exitCode != 0 || !succeeded)
        r.Detail = QStringLiteral("the signature does not verify");
    else if (signatures != 1)
        r.Detail = QStringLiteral("the file holds %1 signatures, not one").arg(signatures);
    else
        r.Trusted = true;
    return r;
}

TOsslSignVerifier::TOsslSignVerifier(const QString& program, QObject* parent)
    : QObject(parent)
    , program_(program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("osslsigncode")) : program)
{
}

TOsslSignVerifier::~TOsslSignVerifier() = default;

void TOsslSignVerifier::Verify(const QString& file, std::function<void(const TSignatureResult&)> done)
{
    if (program_.isEmpty()) {
        // The zero timer delivers this failure from the event loop, keeping the promise never to
        // call back inside Verify.
        QTimer::singleShot(0, this, [done] {
            TSignatureResult r;
            r.Detail = QStringLiteral("no signature verifier (osslsigncode) is installed");
            done(r);
        });
        return;
    }
    auto* process = new QProcess(this);
    auto* timer = new QTimer(process);
    auto output = std::make_shared<QByteArray>();
    auto finished = std::make_shared<bool>(false);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // The first caller wins and later ones return at the flag. A failure text overrides the parsed
    // verdict, so partial output cannot pass. The process is deleted later because this runs
    // inside its own signals.
    auto finish = [process, done, output, finished](int exitCode, const QString& failure) {
        if (*finished)
            return;
        *finished = true;
        TSignatureResult r = ParseOsslVerifyOutput(*output, exitCode);
        if (!failure.isEmpty()) {
            r.Trusted = false;
            r.Detail = failure;
        }
        process->deleteLater();
        done(r);
    };
    connect(process, &QProcess::readyRead, process, [process, output] {
        // Reading goes on past the limit so that the process object's buffer does not grow; with
        // 1048000 bytes stored, a chunk of 4096 adds only 576.
        const QByteArray chunk = process->readAll();
        if (output->size() < OutputLimit)
            output->append(chunk.left(OutputLimit - output->size()));
    });
    connect(process, &QProcess::finished, process, [process, output, finish](int code, QProcess::ExitStatus status) {
        const QByteArray rest = process->readAll();
        if (output->size() < OutputLimit)
            output->append(rest.left(OutputLimit - output->size()));
        finish(status == QProcess::NormalExit ? code : -1, QString());
    });
    connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        // A program that never started emits no finished signal, so this is its only way to an
        // answer.
        if (error == QProcess::FailedToStart)
            finish(-1, QStringLiteral("the signature verifier did not start: ") + process->errorString());
    });
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, process, [process, finish] {
        // Finishing comes before the kill, otherwise the exit it causes could be reported in place
        // of the timeout.
        finish(-1, QStringLiteral("the signature verifier did not answer in time"));
        process->kill();
    });
    timer->start(TimeoutMs);
    process->start(program_, {QStringLiteral("verify"), QStringLiteral("-in"), file});
}
