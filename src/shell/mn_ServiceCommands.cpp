/*
 * Runs the user's commands on one service as short steps, each of which finds the service by ID
 * and logs its own exceptions. Where consent is needed, ask shows the question and the answer
 * continues in stopConfirmed, autoStartConfirmed or deleteConfirmed; with the confirmation setting
 * off, the same step is called directly. These steps repeat the checks of the first one, because
 * the service's status or existence may have changed while the question was open. StateChanged
 * tells the buttons and the menu to read State again.
 */
#include "shell/mn_ServiceCommands.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_MainKeys.h"
#include "model/mn_ProgramConfig.h"
#include "model/mn_Prompt.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_ServiceGrid.h"

#include <QFileInfo>
#include <QPointer>

namespace {

bool closing()
{
    return AppContext().AppClosing;
}

/// A class name as the catalogue compares it: upper case, with a leading "T".
QString className(QString name)
{
    name = name.trimmed().toUpper();
    // Both "SRQBase" and "TSRQBase" become "TSRQBASE", so a caller need not care which form the
    // service reports. A name that already starts with T gets no second one.
    if (!name.startsWith(u'T'))
        name.prepend(u'T');
    return name;
}

} // namespace

bool IsIndispensableService(const TService& service)
{
    const QString name = className(ServiceClassName(&service));
    return name == QLatin1String("TSRQBASE") || name == QLatin1String("TSRNETCLIENTDM");
}

TServiceCommands::TServiceCommands(TServicesGridModel& grid, QObject* parent)
    : QObject(parent)
    , grid_(grid)
{
}

QString TServiceCommands::tr2(const QString& text) const
{
    return Translate ? Translate(text) : text;
}

bool TServiceCommands::confirmStop() const
{
    return AppContext().Config().ConfStopService;
}

bool TServiceCommands::confirmDelete() const
{
    return AppContext().Config().ConfDelService;
}

void TServiceCommands::ask(const QString& text, int type, std::function<void(int)> then)
{
    // The callbacks handed in capture a plain this, so the guard has to be tested before any of
    // them runs; an answer that arrives after this object is gone is dropped.
    QPointer<TServiceCommands> self(this);
    MessageDlg2Modal(text, TMsgDlgType(type), mbYesNo, QString(), [self, then = std::move(then)](int answer) {
        if (self)
            then(answer);
    });
}

TServiceCommandState TServiceCommands::State(int id) const
{
    // An ID of 0 or below skips the lookup; the null service then yields a state with every
    // command off.
    return ServiceCommandState(id > 0 ? Services().Find(id) : nullptr, closing());
}

// ---- Start and stop ----

void TServiceCommands::Start(int id)
{
    try {
        TService* s = Services().Find(id);
        // Only Status 0 can be started. A second click on a service that already runs ends here.
        if (!s || s->Status != 0 || closing())
            return;
        s->Start();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSStartClick: ") + whatText(e));
    }
    // Reached after a failed start too, so the button shows the status the service really has.
    Q_EMIT StateChanged();
}

void TServiceCommands::Stop(int id)
{
    try {
        TService* s = Services().Find(id);
        if (!s || s->Status != 1 || closing())
            return;
        if (!confirmStop()) {
            stopConfirmed(id);
            return;
        }
        ask(tr2(QStringLiteral("Вы действительно хотите остановить сервис")) + u' ' + s->Caption + u'?', mtWarning,
            [this, id](int answer) {
                // Only the ID is captured, not s: the service may be freed before the answer
                // comes.
                if (answer == mrYes)
                    stopConfirmed(id);
            });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSStopClick: ") + whatText(e));
    }
}

void TServiceCommands::stopConfirmed(int id)
{
    try {
        TService* s = Services().Find(id);
        if (s && s->Status == 1 && !closing()) {
            s->Stop();
            // Cleared only once Stop has returned. When Stop throws, RStart keeps its value and
            // the failure is logged.
            s->RStart = 0;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSStopClick: ") + whatText(e));
    }
    Q_EMIT StateChanged();
}

// ---- Automatic start ----

void TServiceCommands::AutoStart(int id, bool pressed)
{
    try {
        TService* s = Services().Find(id);
        if (!s || closing()) {
            // Emitted although nothing changed: the button may already show the pressed state and
            // has to be set back to the stored one.
            Q_EMIT StateChanged();
            return;
        }
        if (!confirmStop()) {
            autoStartConfirmed(id, pressed);
            return;
        }
        ask(tr2(QStringLiteral("Вы действительно хотите изменить статус автозапуска сервиса")) + u' ' + s->Caption
                + u'?',
            mtWarning, [this, id, pressed](int answer) {
                if (answer == mrYes)
                    autoStartConfirmed(id, pressed);
                else
                    Q_EMIT StateChanged(); // the button shows the unchanged state again
            });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdAutoStart ") + whatText(e));
    }
}

void TServiceCommands::autoStartConfirmed(int id, bool pressed)
{
    try {
        TService* s = Services().Find(id);
        // A service with AutoStartEn off keeps its AutoStart value; the signal puts the button
        // back.
        if (!s || closing() || !s->AutoStartEn) {
            Q_EMIT StateChanged();
            return;
        }
        s->AutoStart = pressed;
        // An existing settings window is brought into line, so its check box does not go on
        // showing the old value. The box is found by object name, whatever the letter case.
        if (s->fm) {
            IServiceForm* form = s->fm;
            for (QObject* control : form->BindableControls())
                if (control && control->objectName().compare(QLatin1String("chAutoStart"), Qt::CaseInsensitive) == 0)
                    form->SetChecked(control, pressed);
        }
        s->Ini().WriteBool(s->Sini, QStringLiteral("AutoStart"), pressed);
        // The whole row is repainted because the lamp of a service that is not running depends on
        // AutoStart.
        Q_EMIT s->RowChanged(s);
        // Switching on also starts a stopped service at once. Switching off leaves a running one
        // alone until a second question is answered, and that question comes whatever
        // ConfStopService says. The setting is already stored by then, so answering No keeps the
        // service running with automatic start off.
        if (pressed && s->Status == 0) {
            s->Start();
        } else if (!pressed && s->Status == 1) {
            ask(tr2(QStringLiteral("Остановить сервис?")), mtConfirmation, [this, id](int answer) {
                if (answer == mrYes)
                    stopConfirmed(id);
            });
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdAutoStart ") + whatText(e));
    }
    Q_EMIT StateChanged();
}

// ---- Settings ----

IServiceForm* TServiceCommands::Settings(int id)
{
    try {
        TService* s = Services().Find(id);
        if (!s || closing())
            return nullptr;
        s->MakeForm();
        // Read after MakeForm, so it is null when no window came out of it; callers must test the
        // result.
        return s->fm;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSConfigClick: ") + whatText(e));
    }
    return nullptr;
}

// ---- Delete ----

QString TServiceCommands::OldQuoteFileName(int id)
{
    // The number is padded to at least three digits: ID 7 gives Base007.mvb, ID 1234 gives
    // Base1234.mvb.
    return LocalPath(QStringLiteral("DataBase\\Base%1.mvb").arg(id, 3, 10, QChar(u'0')));
}

void TServiceCommands::Delete(int id)
{
    try {
        TService* s = Services().Find(id);
        // While the question for this ID is open, a repeated command is ignored, so one service
        // never has two delete questions at a time.
        if (!s || closing() || pendingDelete_.contains(id))
            return;
        if (!confirmDelete()) {
            deleteConfirmed(id);
            return;
        }
        pendingDelete_.insert(id);
        ask(tr2(QStringLiteral("Вы действительно хотите удалить сервис?")), mtConfirmation, [this, id](int answer) {
            // Taken out for either answer and before the delete itself; otherwise a No, or a
            // refusal in deleteConfirmed, would block every later delete of this ID.
            pendingDelete_.remove(id);
            if (answer == mrYes)
                deleteConfirmed(id);
        });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Service.Delete: ") + whatText(e));
    }
}

void TServiceCommands::deleteConfirmed(int id)
{
    try {
        TService* s = Services().Find(id);
        if (!s || closing())
            return;
        // The two refusals stand here and not in Delete, so they hold with and without the
        // question and see the service as it is after the answer.
        if (IsIndispensableService(*s)) {
            MessageDlg2(tr2(QStringLiteral("Сервис не может быть удален, т.к. необходим для полноценного "
                                           "функционирования программы.")),
                mtWarning, mbOKOnly, false, QStringLiteral("Marrowind"));
            return;
        }
        if (!s->CanDelete) {
            MessageDlg2(tr2(QStringLiteral("Сервис не может быть удален, пока включена опция \"Сервис нельзя "
                                           "удалять\" в настройках сервиса на закладке Общие.")),
                mtWarning, mbOKOnly, false, QStringLiteral("Marrowind"));
            grid_.Refresh();
            Q_EMIT StateChanged();
            return;
        }
        // Copied now because s is not usable after Services().Delete, while the section name is
        // still needed to erase the settings.
        const QString caption = s->Caption;
        const QString sini = s->Sini;
        if (s->Status == 1) {
            // A failing stop is logged and the delete goes on.
            try {
                s->Stop();
            } catch (const std::exception& e) {
                LogError(caption + QStringLiteral(".Stop: ") + whatText(e));
            }
        }
        const QString fileName = OldQuoteFileName(id);
        // Unlinked from every list and renumbered before it is freed; the grid follows at once.
        try {
            Services().Delete(s);
        } catch (const std::exception& e) {
            LogError(fileName + QStringLiteral(".Free: ") + whatText(e));
        }
        s = nullptr;
        grid_.Refresh();
        // The lookup decides whether the delete worked, since an exception from it was only logged
        // above. Erasing the sections of a service that still exists would lose its settings.
        if (Services().Find(id)) {
            Q_EMIT StateChanged();
            return; // not freed: its settings stay
        }
        {
            TIniFile& ini = Services().Ini();
            // Both sections go in one batch, so the erasures are committed together.
            TIniBatch batch(ini);
            ini.EraseSection(sini);
            ini.EraseSection(sini + QStringLiteral(".rt"));
            batch.Commit();
        }
        Q_EMIT StateChanged();
        // Asked last, when the service is already gone: answering No keeps only the file.
        askOldQuoteFile(id);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Service.Delete: ") + whatText(e));
    }
}

void TServiceCommands::askOldQuoteFile(int id)
{
    // With no path or no such file there is nothing to offer, and no question appears.
    const QString fileName = OldQuoteFileName(id);
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return;
    const QString text = tr2(QStringLiteral("Удалить файл базы котировок %s ?")).replace(QLatin1String("%s"), fileName);
    ask(text, mtConfirmation, [id](int answer) {
        if (answer != mrYes)
            return;
        try {
            // Looked up again: the folder may have been renamed while the question was open.
            const QString path = OldQuoteFileName(id);
            if (!path.isEmpty())
                DeleteFileCheck(path, true);
        } catch (const std::exception& e) {
            LogError(QStringLiteral("Service.Delete: ") + whatText(e));
        }
    });
}
