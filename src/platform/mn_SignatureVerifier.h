#pragma once
// Signature checks of a downloaded installer (an Authenticode-signed Windows program): is the
// signature valid, and is the signer the maker. On Linux the checks run osslsigncode when it is
// installed; without it every check fails (the installer is then never started and the user is
// offered the download page instead).
//
// Verify answers through its callback, always later (never inside the call), on the main
// thread. The verifier must outlive every check it started; destroying it ends a running check
// without calling back.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QProcess;

struct TSignatureResult {
    /// The file carries exactly one signature and it verifies.
    bool Trusted = false;
    /// The signer's simple display name (the certificate subject's common name).
    QString Signer;
    /// Why the check failed, for the log ("" when it passed).
    QString Detail;
};

class ISignatureVerifier {
public:
    virtual ~ISignatureVerifier() = default;
    /// Whether a verifier is installed at all.
    virtual bool Available() const = 0;
    virtual void Verify(const QString& file, std::function<void(const TSignatureResult&)> done) = 0;
};

/// Reads what "osslsigncode verify" printed (bounded) and its exit code.
TSignatureResult ParseOsslVerifyOutput(const QByteArray& output, int exitCode);

class TOsslSignVerifier : public QObject, public ISignatureVerifier {
    Q_OBJECT
public:
    /// program: the verifier to run ("" looks up osslsigncode on the PATH).
    explicit TOsslSignVerifier(const QString& program = QString(), QObject* parent = nullptr);
    ~TOsslSignVerifier() override;

    bool Available() const override { return !program_.isEmpty(); }
    void Verify(const QString& file, std::function<void(const TSignatureResult&)> done) override;

    /// Output beyond this is not read; a check that runs longer is ended and fails.
    static constexpr int OutputLimit = 1 << 20;
    static constexpr int TimeoutMs = 60000;

private:
    QString program_;
};
