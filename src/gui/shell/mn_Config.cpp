/*
 * Builds the three-page settings dialog in code and moves values between its controls and the
 * program's settings. LoadFromContext fills the controls, Input collects them into a TConfigInput,
 * and cmdApplyClick hands that to ApplyConfig, whose result decides whether Ok may close the
 * dialog. The working week comes from TimeState() through ShowWeek, apart from the rest. Font
 * changes are tried on the dialog itself first; loading_ tells the user's changes from values set
 * by the code, and fontPreviewActive_ records that a trial is on.
 */
#include "gui/shell/mn_Config.h"

#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_Translator.h"
#include "gui/shell/mn_WindowLang.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_Prompt.h"
#include "model/mn_Time.h"
#include "shell/mn_Lang.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {
QCheckBox* check(QWidget* parent, const char* name, const QString& text)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

// Stacks the widgets from top to bottom in list order. Adding them to the layout makes them
// children of the box, whatever parent they were created with; the box itself gets its parent when
// the page's layout takes it.
QGroupBox* group(const QString& title, const std::initializer_list<QWidget*>& widgets)
{
    auto* g = new QGroupBox(title);
    auto* l = new QVBoxLayout(g);
    for (QWidget* w : widgets)
        l->addWidget(w);
    return g;
}

// Drops the day part and turns the fraction into a time: 45000.75 gives 0.75, or 64800000 ms,
// which is 18:00. A fraction just below 1 can round up to a full day, which QTime does not accept,
// so the clamp holds it at 23:59:59.999.
QTime timeOf(TDateTime t)
{
    const int64_t ms = std::llround((t - std::floor(t)) * MSecsPerDay);
    return QTime::fromMSecsSinceStartOfDay(int(std::clamp<int64_t>(ms, 0, MSecsPerDay - 1)));
}

// The reverse of timeOf for the time of day: 06:00 is 21600000 ms and gives 0.25.
TDateTime dayFraction(const QTime& t)
{
    return double(t.msecsSinceStartOfDay()) / MSecsPerDay;
}

// The position in the list is the value stored for the week's start and end, 0 for Monday to 6 for
// Sunday, so the order must not change; the texts may be translated freely.
void fillDays(QComboBox* cb)
{
    cb->addItems(
        {QStringLiteral("Понедельник"), QStringLiteral("Вторник"), QStringLiteral("Среда"), QStringLiteral("Четверг"),
            QStringLiteral("Пятница"), QStringLiteral("Суббота"), QStringLiteral("Воскресенье")});
}
} // namespace

TfrmConfig::TfrmConfig(QWidget* parent, IAutostart& autostart)
    : TTopDialog(parent)
    , autostart_(autostart)
{
    setObjectName("frmConfig");
    setWindowTitle(QStringLiteral("Параметры"));
    auto* column = new QVBoxLayout(this);
    Page = new QTabWidget(this);
    Page->setObjectName("Page");
    column->addWidget(Page);

    // Page "Общие".
    auto* general = new QWidget;
    auto* gl = new QVBoxLayout(general);
    cnfHide = check(general, "cnfHide", QStringLiteral("Прятать программу в tray при сворачивании"));
    cnfAutoStart = check(general, "cnfAutoStart", QStringLiteral("Запускать при входе в систему"));
    lbAutoStartError = new QLabel(general);
    lbAutoStartError->setObjectName("lbAutoStartError");
    lbAutoStartError->setStyleSheet(QStringLiteral("color: #b00000"));
    lbAutoStartError->setWordWrap(true);
    lbAutoStartError->hide();
    cnfHideWinTB = check(general, "cnfHideWinTB", QStringLiteral("Убирать программу с панели задач"));
    cnfAni = check(general, "cnfAni", QStringLiteral("Анимированная иконка"));
    cnfAni->hide();
    gl->addWidget(group(QStringLiteral("Запуск"), {cnfHide, cnfAutoStart, lbAutoStartError, cnfHideWinTB, cnfAni}));
    cnfAutoCheckUpdates
        = check(general, "cnfAutoCheckUpdates", QStringLiteral("Проверять наличие новой версии программы"));
    gl->addWidget(group(QStringLiteral("Обновление программы"), {cnfAutoCheckUpdates}));
    // The captions of this group finish the sentence begun by its title, so they start in lower
    // case and must be reworded together with it.
    cnfClose = check(general, "cnfClose", QStringLiteral("закрытием программы"));
    cnfDelService = check(general, "cnfDelService", QStringLiteral("удалением сервиса"));
    cnfStopService = check(general, "cnfStopService", QStringLiteral("остановкой сервиса"));
    cnfDelSynonym = check(general, "cnfDelSynonym", QStringLiteral("удалением синонима"));
    cnfDelSymbol = check(general, "cnfDelSymbol", QStringLiteral("удалением символа"));
    cnfStopStream = check(general, "cnfStopStream", QStringLiteral("остановкой потока"));
    // Hidden boxes still take part: LoadFromContext sets them and Input reads them back, so Apply
    // keeps their settings. An explicit hide() also holds when the dialog itself is shown later.
    for (QWidget* w : {static_cast<QWidget*>(cnfDelSynonym), static_cast<QWidget*>(cnfDelSymbol),
             static_cast<QWidget*>(cnfStopStream)})
        w->hide();
    gl->addWidget(group(QStringLiteral("Запрашивать подтверждение перед"),
        {cnfClose, cnfDelService, cnfStopService, cnfDelSynonym, cnfDelSymbol, cnfStopStream}));
    // Hidden: kept only, or used by other parts without a place on the dialog.
    cnfAutoDownloadData
        = check(general, "cnfAutoDownloadData", QStringLiteral("Автоматически загружать данные для графиков"));
    cnfAutoDownloadData->hide();
    cnfAutoSave = check(general, "cnfAutoSave", QString());
    cnfAutoSave->hide();
    cnfAutoWeek
        = check(general, "cnfAutoWeek", QStringLiteral("Автоматически устанавливать параметры рабочей недели:"));
    cbWeekStart = new QComboBox(general);
    cbWeekStart->setObjectName("cbWeekStart");
    fillDays(cbWeekStart);
    cbWeekEnd = new QComboBox(general);
    cbWeekEnd->setObjectName("cbWeekEnd");
    fillDays(cbWeekEnd);
    dtWeekStartTime = new QDateTimeEdit(general);
    dtWeekStartTime->setObjectName("dtWeekStartTime");
    dtWeekStartTime->setDisplayFormat(QStringLiteral("HH:mm"));
    dtWeekEndTime = new QDateTimeEdit(general);
    dtWeekEndTime->setObjectName("dtWeekEndTime");
    dtWeekEndTime->setDisplayFormat(QStringLiteral("HH:mm"));
    QGroupBox* week = group(
        QStringLiteral("Рабочая неделя"), {cnfAutoWeek, cbWeekStart, dtWeekStartTime, cbWeekEnd, dtWeekEndTime});
    week->hide();
    gl->addWidget(week);
    // Both buttons keep the page as parent, which makes them exclude each other although they are
    // in no group box.
    rbChrome = new QRadioButton(QStringLiteral("Chrome"), general);
    rbChrome->setObjectName("rbChrome");
    rbIE = new QRadioButton(QStringLiteral("Internet Explorer"), general);
    rbIE->setObjectName("rbIE");
    rbChrome->hide();
    rbIE->hide();
    gl->addStretch(1);
    Page->addTab(general, QStringLiteral("Общие"));

    // Page "Вид".
    auto* view = new QWidget;
    auto* vl = new QVBoxLayout(view);
    cbScale = new QComboBox(view);
    cbScale->setObjectName("cbScale");
    // The index is stored as ScaleMode, 0 for "100%" up to 7 for "CustomPPI". Inserting or
    // reordering entries would change the meaning of saved settings.
    cbScale->addItems({QStringLiteral("100%"), QStringLiteral("125%"), QStringLiteral("150%"), QStringLiteral("200%"),
        QStringLiteral("Auto"), QStringLiteral("OldMode"), QStringLiteral("VCL"), QStringLiteral("CustomPPI")});
    edPPI = new QSpinBox(view);
    edPPI->setObjectName("edPPI");
    edPPI->setRange(0, 960);
    edPPI->hide();
    lbScaleNote = new QLabel(QStringLiteral("Масштаб будет изменен после перезапуска программы."), view);
    lbScaleNote->setObjectName("lbScaleNote");
    lbScaleNote->setWordWrap(true);
    auto* scaleRow = new QWidget(view);
    auto* sr = new QHBoxLayout(scaleRow);
    sr->setContentsMargins(0, 0, 0, 0);
    sr->addWidget(new QLabel(QStringLiteral("Масштаб:"), scaleRow));
    sr->addWidget(cbScale, 1);
    vl->addWidget(group(QStringLiteral("Дизайн"), {scaleRow, lbScaleNote, edPPI}));
    cnfViewData = check(view, "cnfViewData", QStringLiteral("Отображать полученные сервисом данные"));
    cnfHint = check(view, "cnfHint", QStringLiteral("Показывать всплывающие подсказки"));
    cnfSound = check(view, "cnfSound", QStringLiteral("Звуковое сопровождение событий"));
    vl->addWidget(group(QStringLiteral("Интерфейс"), {cnfViewData, cnfHint, cnfSound}));
    FontBox = new QFontComboBox(view);
    FontBox->setObjectName("FontBox");
    FontSize = new QSpinBox(view);
    FontSize->setObjectName("FontSize");
    // The spin box pulls a value outside its range to the nearest end, and Input reads that back:
    // a stored size of 80 would show as 72 and be applied as 72. The other spin boxes here behave
    // the same way with their own ranges.
    FontSize->setRange(6, 72);
    vl->addWidget(group(QStringLiteral("Шрифт"),
        {new QLabel(QStringLiteral("Шрифт подписей и элементов управления:")), FontBox,
            new QLabel(QStringLiteral("Размер шрифта:")), FontSize}));
    vl->addStretch(1);
    Page->addTab(view, QStringLiteral("Вид"));

    // Page "Протокол".
    auto* log = new QWidget;
    auto* ll = new QVBoxLayout(log);
    chLogSave = check(log, "chLogSave", QStringLiteral("Хранить протоколы в файлах"));
    lbLogSize = new QLabel(QStringLiteral("Ограничить размер файлов протокола:"), log);
    seLogSize = new QSpinBox(log);
    seLogSize->setObjectName("seLogSize");
    seLogSize->setRange(40, 51200);
    lbKB = new QLabel(QStringLiteral("Кб"), log);
    auto* sizeRow = new QWidget(log);
    auto* szr = new QHBoxLayout(sizeRow);
    szr->setContentsMargins(0, 0, 0, 0);
    szr->addWidget(lbLogSize);
    szr->addWidget(seLogSize);
    szr->addWidget(lbKB);
    ll->addWidget(group(QStringLiteral("Настройки протоколирования"), {chLogSave, sizeRow}));
    rbLogMin = new QRadioButton(QStringLiteral("Минимальный уровень протоколирования"), log);
    rbLogMid = new QRadioButton(QStringLiteral("Средний уровень протоколирования"), log);
    rbLogMax = new QRadioButton(QStringLiteral("Максимальный уровень протоколирования"), log);
    // Being children of one box makes the three levels exclude each other; Qt does this for radio
    // buttons with a common parent.
    ll->addWidget(group(QStringLiteral("Уровень протоколирования"), {rbLogMin, rbLogMid, rbLogMax}));
    ll->addStretch(1);
    Page->addTab(log, QStringLiteral("Протокол"));

    // The button box's own accepted and rejected signals are left unconnected; the buttons are
    // wired one by one below, so that Ok can apply before it closes.
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("cmdOk");
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отме&на"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cmdCancel");
    QPushButton* apply = buttons->addButton(QStringLiteral("&Применить"), QDialogButtonBox::ApplyRole);
    apply->setObjectName("cmdApply");
    column->addWidget(buttons);
    // A fixed dialog: its size follows its contents (and the previewed font).
    column->setSizeConstraint(QLayout::SetFixedSize);
    // A refused apply leaves the dialog open with the user's entries in place.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (cmdApplyClick())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, [this] { cmdApplyClick(); });

    try {
        // The two English texts are set after IvTrans so that they replace whatever it left on
        // this box.
        if (AppContext().ProgramLang == 1) {
            IvTrans(this);
            cnfHideWinTB->setText(QStringLiteral("Remove the program from the taskbar"));
            cnfHideWinTB->setToolTip(QStringLiteral("If the checkbox is enabled, then when minimized, the program will "
                                                    "disappear from the taskbar."));
        }
        ApplyMainFont(this);
        LoadFromContext();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmConfig.FormCreate: ") + whatText(e));
    }
    // Connected after the first load, so filling the controls starts no preview and asks no
    // question. Later loads are covered by loading_.
    connect(FontBox, &QFontComboBox::currentFontChanged, this, &TfrmConfig::FontBoxChange);
    connect(FontSize, &QSpinBox::valueChanged, this, &TfrmConfig::FontSizeChange);
    connect(cbScale, &QComboBox::currentIndexChanged, this, &TfrmConfig::cbScaleChange);
    connect(chLogSave, &QCheckBox::toggled, this, &TfrmConfig::chLogSaveClick);
    // Ok, cancel and the close box all end in finished, so the preview flag cannot outlast the
    // dialog's run and keep TApplication's error handling in its preview mode.
    connect(this, &QDialog::finished, this, [this] { fontPreviewActive_ = false; });
}

// Overwrites whatever the user has entered with the current settings and returns to the first
// page. While loading_ is set, the font and scale handlers ignore the changes made here.
void TfrmConfig::LoadFromContext()
{
    loading_ = true;
    const TAppContext& ctx = AppContext();
    const TProgramConfig& c = ctx.Config();
    cnfHide->setChecked(c.ConfHide);
    cnfHideWinTB->setChecked(c.ConfHideWinTB);
    cnfAni->setChecked(c.ConfAni);
    cnfAutoStart->setChecked(c.ConfAutoStart);
    cnfClose->setChecked(c.ConfClose);
    cnfDelService->setChecked(c.ConfDelService);
    cnfDelSynonym->setChecked(c.ConfDelSynonym);
    cnfDelSymbol->setChecked(c.ConfDelSymbol);
    cnfStopService->setChecked(c.ConfStopService);
    cnfStopStream->setChecked(c.ConfStopStream);
    cnfAutoDownloadData->setChecked(c.ConfAutoDownloadData);
    cnfAutoCheckUpdates->setChecked(c.ConfAutoCheckUpdates);
    ShowWeek();
    cnfViewData->setChecked(c.ConfViewData);
    cnfHint->setChecked(c.ConfHint);
    cnfSound->setChecked(c.ConfSound);
    cnfAutoSave->setChecked(c.WsAutoSave);
    // Zero selects rbChrome and any other value rbIE; Input writes the choice back as 0 or 1.
    rbChrome->setChecked(c.BRType == 0);
    rbIE->setChecked(c.BRType != 0);
    cbScale->setCurrentIndex(c.ScaleMode);
    edPPI->setValue(c.PPI);
    FontBox->setCurrentFont(QFont(ctx.MainFont));
    FontSize->setValue(ctx.MainFontSize);
    chLogSave->setChecked(ctx.LogSave);
    seLogSize->setValue(LogSizeToKB(ctx.LogSize));
    rbLogMin->setChecked(ctx.LogMode == 0);
    rbLogMid->setChecked(ctx.LogMode == 1);
    rbLogMax->setChecked(ctx.LogMode == 2);
    Page->setCurrentIndex(0);
    loading_ = false;
    // Needed even though toggled is connected: the signal is not yet connected at the first load,
    // and it is not sent when the box already has the value.
    chLogSaveClick();
}

TConfigInput TfrmConfig::Input() const
{
    TConfigInput in;
    TProgramConfig& c = in.Config;
    // Starting from the current settings keeps the fields that have no control on this dialog; a
    // default TProgramConfig would reset them on Apply.
    c = AppContext().Config();
    c.ConfHide = cnfHide->isChecked();
    c.ConfHideWinTB = cnfHideWinTB->isChecked();
    c.ConfAni = cnfAni->isChecked();
    c.ConfAutoStart = cnfAutoStart->isChecked();
    c.ConfClose = cnfClose->isChecked();
    c.ConfDelService = cnfDelService->isChecked();
    c.ConfDelSynonym = cnfDelSynonym->isChecked();
    c.ConfDelSymbol = cnfDelSymbol->isChecked();
    c.ConfStopService = cnfStopService->isChecked();
    c.ConfStopStream = cnfStopStream->isChecked();
    c.ConfAutoDownloadData = cnfAutoDownloadData->isChecked();
    c.ConfAutoCheckUpdates = cnfAutoCheckUpdates->isChecked();
    c.ConfViewData = cnfViewData->isChecked();
    c.ConfHint = cnfHint->isChecked();
    c.ConfSound = cnfSound->isChecked();
    c.WsAutoSave = cnfAutoSave->isChecked();
    c.BRType = rbChrome->isChecked() ? 0 : 1;
    c.ScaleMode = cbScale->currentIndex();
    c.PPI = edPPI->value();
    in.MainFont = FontBox->currentFont().family();
    in.MainFontSize = FontSize->value();
    in.LogSave = chLogSave->isChecked();
    in.LogSizeKB = seLogSize->value();
    // The middle level is also the answer when no button is checked, as happens after loading a
    // LogMode outside 0 to 2.
    in.LogMode = rbLogMin->isChecked() ? 0 : rbLogMax->isChecked() ? 2 : 1;
    // The week's fields go beside Config, not into it, matching ShowWeek, which reads them from
    // TimeState(). The pickers' date is dropped and the time of day alone is passed on.
    in.ConfAutoWeek = cnfAutoWeek->isChecked();
    in.WeekStart = cbWeekStart->currentIndex();
    in.WeekEnd = cbWeekEnd->currentIndex();
    in.WeekStartTime = dayFraction(dtWeekStartTime->time());
    in.WeekEndTime = dayFraction(dtWeekEndTime->time());
    return in;
}

// Used by both Ok and Apply; the result says whether the settings were accepted. When they were
// not, the autostart box and its error line stay as they are.
bool TfrmConfig::cmdApplyClick()
{
    const TConfigApplyResult r = ApplyConfig(Input(), autostart_, *this, QApplication::applicationFilePath());
    if (r.Ok) {
        // The check box shows what is really registered.
        cnfAutoStart->setChecked(r.AutostartOn);
        // A failed autostart change does not refuse the other settings: the line appears while the
        // result is still Ok, and the next successful apply without this failure hides it again.
        lbAutoStartError->setVisible(r.AutostartFailed);
        if (r.AutostartFailed)
            lbAutoStartError->setText(
                IvTranslateString(QStringLiteral("Автозапуск не изменен, подробности в протоколе.")));
    }
    return r.Ok;
}

void TfrmConfig::HideChanged(bool hide)
{
    Q_EMIT TrayChanged(hide);
}

// The main window is found as the dialog's parent; with another parent, or none, nothing is
// refreshed. Hints go first, then the font.
void TfrmConfig::ApplyHintsAndFont()
{
    if (auto* main = qobject_cast<TfrmMain*>(parentWidget())) {
        main->ApplyHints();
        main->ChangeMainFont();
    }
}

// Shows the week as TimeState() now has it, which may differ from what the user entered.
void TfrmConfig::WeekRecomputed()
{
    ShowWeek();
}

void TfrmConfig::ShowWeek()
{
    const TTimeState& week = TimeState();
    cnfAutoWeek->setChecked(week.ConfAutoWeek);
    cbWeekStart->setCurrentIndex(week.WeekStart);
    cbWeekEnd->setCurrentIndex(week.WeekEnd);
    // The pickers show today's date with the stored time of day.
    dtWeekStartTime->setDateTime(QDateTime(QDate::currentDate(), timeOf(week.WeekStartTime)));
    dtWeekEndTime->setDateTime(QDateTime(QDate::currentDate(), timeOf(week.WeekEndTime)));
}

// Changes the font of this dialog alone; the program's font stays until Apply. The flag goes up
// before setFont because that call sends change events through TApplication::notify, where an
// exception must already count as part of the preview.
void TfrmConfig::PreviewFont()
{
    fontPreviewActive_ = true;
    QFont f = FontBox->currentFont();
    f.setPointSize(FontSize->value());
    setFont(f);
    adjustSize();
}

void TfrmConfig::FontBoxChange()
{
    if (loading_)
        return;
    PreviewFont();
}

// Sizes up to 20 are previewed at once, while 21 and above need a confirmation at each change. A
// refusal puts back the program's current size, not the last one tried.
void TfrmConfig::FontSizeChange(int size)
{
    if (loading_)
        return;
    if (size > 20) {
        const QString q = IvTranslateString(QStringLiteral("Разрешить установку размера шрифта")) + ' '
            + QString::number(size) + '?';
        if (MessageDlg2(q, mtConfirmation, mbYesNo) != mrYes) {
            // setValue runs this handler again. Without the flag a current size above 20 would ask
            // the same question once more, and a smaller one would start a preview.
            loading_ = true;
            FontSize->setValue(AppContext().MainFontSize);
            loading_ = false;
            return;
        }
    }
    PreviewFont();
}

// With a ScaleMode of 0, choosing index 2 makes the note bold, and going back to 0 makes it normal
// again.
void TfrmConfig::cbScaleChange(int index)
{
    if (loading_)
        return;
    // A running program keeps its scale; the note, always shown, stands out once the choice
    // differs from the scale of this run.
    QFont f = lbScaleNote->font();
    f.setBold(index != AppContext().Config().ScaleMode);
    lbScaleNote->setFont(f);
}

// Disabling the limit does not clear it: Input still reads its value, so the size survives while
// saving to files is off.
void TfrmConfig::chLogSaveClick()
{
    const bool on = chLogSave->isChecked();
    lbLogSize->setEnabled(on);
    seLogSize->setEnabled(on);
    lbKB->setEnabled(on);
}
