#pragma once
// The settings window of a service. It carries the tabs every service shares (general
// settings, watchdog, data sources and news, log), lets the service bind its registered
// settings to the controls by name (TService::Show / Apply), keeps its placement and pages in
// the service's section, and shows the service's log. A service type's window derives from it,
// adds its own tab with controls named by the binding rule, and extends the handlers.
//
// The window refers to its service through a QPointer (Sr); the service drops the window
// through IServiceForm::ServiceGone when it is destroyed first.
#include "gui/shell/mn_TopDialog.h"
#include "services/sr_Object.h"

#include <QPointer>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class QWidget;

class TfrmObject : public TTopDialog, public IServiceForm {
    Q_OBJECT
public:
    /// Made for Services().CurrentService.
    explicit TfrmObject(QWidget* parent = nullptr);
    ~TfrmObject() override;

    // IServiceForm
    QObject* FormObject() override { return this; }
    QList<QObject*> BindableControls() override;
    bool Checked(QObject* control) const override;
    void SetChecked(QObject* control, bool value) override;
    QString Text(QObject* control) const override;
    void SetText(QObject* control, const QString& value) override;
    int ItemCount(QObject* control) const override;
    int ItemIndex(QObject* control) const override;
    void SetItemIndex(QObject* control, int index) override;
    int ItemObject(QObject* control, int index) const override;
    void ServiceGone() override;
    bool StandIn() const override { return standIn_; }
    /// Marks a refused field red, with the reason as its tool tip (shown at the field at once).
    void SetRefused(QObject* control, const QString& keptValue) override;
    /// Marks the window as shown in place of a service's own window that is not built.
    void SetStandIn(bool on) { standIn_ = on; }

    /// The default placement on a screen of that size: centred, 550 x 600.
    static QRect DefaultPlacement(const QSize& screen);

    QPointer<TService> Sr;
    bool flShow = false;
    int TempIndex = 0;
    int hTempIndex = 0;
    int LastSBox = -1;
    bool FormLoaded = false;
    QString sini;

    QTabWidget* Page = nullptr;
    QWidget* TabMain = nullptr;
    QLineEdit* edName = nullptr;
    QLineEdit* edServiceType = nullptr;
    QLabel* mnlbStream = nullptr;
    QLineEdit* edStreamName = nullptr;
    QGroupBox* LMDGroupBox1 = nullptr;
    QCheckBox* chCanDelete = nullptr;
    QCheckBox* chAutoStart = nullptr;
    QCheckBox* chReserv = nullptr;

    QWidget* TabControl = nullptr;
    QGroupBox* ControlGroup = nullptr;
    QCheckBox* chCNTConnect = nullptr;
    QLineEdit* edcntCTime = nullptr;
    QLineEdit* edcntCTimeAlt = nullptr;
    QCheckBox* chCNTData = nullptr;
    QTimeEdit* edCNTTime1 = nullptr;
    QTimeEdit* edCNTTime2 = nullptr;
    QTimeEdit* edCNTTime1n = nullptr;
    QTimeEdit* edCNTTime2n = nullptr;
    QLineEdit* edCNTDelta1 = nullptr;
    QLineEdit* edCNTDelta1alt = nullptr;
    QLineEdit* edCNTDelta2 = nullptr;
    QLineEdit* edCNTDelta2alt = nullptr;
    QCheckBox* chCNTSound = nullptr;
    QCheckBox* chCNTAlert = nullptr;
    QCheckBox* chCNTUp = nullptr;
    QCheckBox* chCNTSms = nullptr;
    QCheckBox* chCNTWinpopup = nullptr;
    QCheckBox* chCNTUseAlt = nullptr;
    QCheckBox* chcntService = nullptr;
    QComboBox* lbCntServiceID = nullptr;
    QCheckBox* chCNTEquStream = nullptr;
    QPushButton* cmdControlDefault = nullptr;

    QWidget* TabMainSource = nullptr;
    QTabWidget* PageMainData = nullptr;
    QWidget* pmdSource = nullptr;
    QComboBox* lbSynonymID = nullptr;
    QLabel* mnlb4 = nullptr;
    QListWidget* SBox = nullptr;
    QWidget* pmdNews = nullptr;
    QCheckBox* chNeedNews = nullptr;
    QLineEdit* edNewsHist = nullptr;
    QLineEdit* edNewsLive = nullptr;
    QDateEdit* nwDate = nullptr;
    QTimeEdit* nwTime = nullptr;
    QCheckBox* chNewsTop = nullptr;
    QCheckBox* chNewsPlay = nullptr;
    QCheckBox* chNewsLast = nullptr;
    QCheckBox* chNewsStart = nullptr;

    QWidget* TabLog = nullptr;
    QPlainTextEdit* Log = nullptr;
    QWidget* LogChMain = nullptr;
    QCheckBox* chLogEnable = nullptr;
    QCheckBox* chLogSave = nullptr;
    QLineEdit* edLogFile = nullptr;
    QWidget* LogChClient = nullptr;
    QPushButton* cmdLogClearClient = nullptr;
    QPushButton* cmdLogSettingsOpen = nullptr;

    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;
    /// Above the pages: why the service cannot work on this system (hidden where it can).
    QLabel* lbNotAvailable = nullptr;

    /// Says above the pages, in the interface language, that the service cannot work on this
    /// system (text: the Russian source text; "" hides the line).
    void SayNotAvailable(const QString& text);

    /// Fills and saves the source list (the services whose quotes this one takes).
    void LoadSBox();
    void SaveSBox();
    void LoadPageIndex(QTabWidget* page);
    void SavePageIndex(QTabWidget* page);
    /// Forward to the service's log; never fail.
    void lg(const QString& s);
    void Eo(const QString& s);
    /// Puts the window's texts into the interface language (English through the dictionary).
    virtual void TranslateForm();
    virtual void FontRefresh() { }
    virtual void ShowControlSettings() { }

    /// The handlers (subclasses call the base first).
    virtual void FormShow();
    virtual void cmdApplyClick();
    void cmdOkClick();
    void cmdCancelClick();
    void cmdLogClearClick();
    /// The day window's pickers changed (also run by nwTime): the window is kept in order and
    /// the night pickers show its complement (FollowDailyWindow).
    void edCNTTime1Change();
    /// "По умолчанию": fills the watchdog controls with the proposed values, applying nothing.
    void cmdControlDefaultClick();
Q_SIGNALS:
    /// Asks the program for its settings dialog on the log page.
    void LogSettingsRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    /// Escape closes the window the way its close box does.
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Adds a line to the log memo (at 1500 lines only the last 1000 are kept).
    void addLogLine(const QString& line);
    /// The caption used in error lines.
    QString formCaption() const;

private:
    bool standIn_ = false;
    /// Set while edCNTTime1Change moves the pickers (their own change signals are ignored).
    bool followingWindow_ = false;
    void build();
    void applyPlacement();
    void writePlacement();
};

/// A new child widget with its object name, the name the settings binding looks for.
template <class W> W* NamedWidget(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}
/// A named check box with its text.
QCheckBox* NamedCheck(QWidget* parent, const char* name, const QString& text);
