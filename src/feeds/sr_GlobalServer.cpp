/*
 * Feeds() finds or makes one TFeedsContext under the service framework object, and the registry
 * and message helpers build on it and on the application context. The registry and the desktop
 * automation are created on first use, so one set beforehand is used and the default is not made.
 * The look-ups treat a missing value, a value of another kind and a missing file alike: they
 * return an empty string and report no error.
 */
#include "feeds/sr_GlobalServer.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"
#include "platform/pl_IniRegistry.h"
#include "services/sr_Object.h"

#include <QDir>
#include <QFileInfo>

TFeedsContext::TFeedsContext(QObject* parent)
    : QObject(parent)
{
    // Feeds() searches by this name; without it each call would make another context and the
    // shared state would be split.
    setObjectName(QStringLiteral("FeedsContext"));
    IniFolder = DefaultForeignIniFolder();
}

TFeedsContext::~TFeedsContext() = default;

IRegistry& TFeedsContext::Registry()
{
    if (!registry_)
        registry_ = std::make_unique<TIniRegistry>(TIniRegistry::DefaultFileName());
    return *registry_;
}

void TFeedsContext::SetRegistry(std::unique_ptr<IRegistry> registry)
{
    // The previous registry is destroyed here, so a reference taken earlier from Registry() must
    // not be used afterwards.
    registry_ = std::move(registry);
}

IDesktopAutomation& TFeedsContext::Desktop()
{
    if (!desktop_)
        desktop_ = std::make_unique<TNullDesktopAutomation>();
    return *desktop_;
}

void TFeedsContext::SetDesktop(std::unique_ptr<IDesktopAutomation> desktop)
{
    desktop_ = std::move(desktop);
}

TFeedsContext& Feeds()
{
    TServiceGlobals& g = Services();
    auto* f = g.findChild<TFeedsContext*>(QStringLiteral("FeedsContext"), Qt::FindDirectChildrenOnly);
    if (!f)
        f = new TFeedsContext(&g);
    return *f;
}

QString FeedsTr(const QString& russian)
{
    const TFeedsContext& f = Feeds();
    // Until the windows install their look-up, the shown-text look-up of the core answers (the
    // dictionary once the start has loaded it).
    return f.Translate ? f.Translate(russian) : TrShown(russian);
}

void FeedsMessage(const QString& text, int dlgType, const QString& caption, int helpContext)
{
    IPrompt* prompt = AppContext().Windows.Prompt.get();
    if (!prompt) {
        // Without a prompt only the caption and the text are kept; the dialog type and the help
        // topic are dropped.
        LogInfo(caption.isEmpty() ? text : caption + QStringLiteral(": ") + text);
        return;
    }
    TPromptRequest r;
    r.Text = text;
    r.Type = TMsgDlgType(dlgType);
    r.Buttons = mbOKOnly;
    r.Caption = caption;
    r.HelpContext = helpContext;
    prompt->Show(r, nullptr);
}

QString RegString(TRegRoot root, const QString& key, const QString& name)
{
    TRegValue v;
    if (!Feeds().Registry().ReadValue(root, key, name, v))
        return QString();
    if (v.kind == TRegValue::Kind::String)
        return v.text;
    // A number comes back as decimal text, so a DWord 5 reads as "5".
    if (v.kind == TRegValue::Kind::DWord)
        return QString::number(v.dword);
    return QString();
}

QString GlobalServerExePath()
{
    const QString root
        = RegString(TRegRoot::CurrentUser, GlobalServerRef::CommonKey, GlobalServerRef::RootDirectoryValue).trimmed();
    if (root.isEmpty())
        return QString();
    QString stored = root;
    if (!stored.endsWith(QLatin1Char('\\')) && !stored.endsWith(QLatin1Char('/')))
        stored += QLatin1Char('\\');
    const QString path = LocalPath(stored + GlobalServerRef::ServerExe);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QString();
    return path;
}

bool GlobalServerInstalled()
{
    return !GlobalServerExePath().isEmpty();
}

QString GlobalImportDirectory()
{
    const QString dir
        = RegString(TRegRoot::CurrentUser, GlobalServerRef::ImportExportKey, GlobalServerRef::DefaultDirectoryValue)
              .trimmed();
    return dir.isEmpty() ? QString() : LocalPath(dir);
}

bool SetGlobalImportDirectory(const QString& folder)
{
    return Feeds().Registry().WriteValue(TRegRoot::CurrentUser, GlobalServerRef::ImportExportKey,
        GlobalServerRef::DefaultDirectoryValue, TRegValue::String(QDir::toNativeSeparators(folder)));
}
