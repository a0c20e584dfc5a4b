#pragma once
// The log page of the main window's lower panel: the button bar (clear, auto-show, sound, hide)
// and the read-only memo the main log writes to. It is the program's log sink while it exists.
#include "model/mn_FileOperations.h"

#include <QWidget>

class QPlainTextEdit;
class QToolButton;

class TLogPanel : public QWidget, public IMainLogSink {
    Q_OBJECT
public:
    explicit TLogPanel(QWidget* parent = nullptr);
    ~TLogPanel() override;

    /// Appends a line; the memo keeps its last 200 lines once it holds 400.
    void AddLogLine(const QString& line, bool showPanel) override;
    /// The sound button is down.
    bool LogSoundOn() const override { return Sound(); }
    /// The lines shown.
    QStringList Lines() const;

    bool AutoShow() const;
    bool Sound() const;
    void SetAutoShow(bool on);
    void SetSound(bool on);

    QToolButton* cmdLogClear = nullptr;
    QToolButton* cmdLogAutoShow = nullptr;
    QToolButton* cmdLogSound = nullptr;
    QToolButton* cmdLogHide = nullptr;
    QWidget* PanelLog = nullptr;
    QPlainTextEdit* MainLog = nullptr;

Q_SIGNALS:
    /// A line asked for the log page to be shown.
    void ShowRequested();
    /// The auto-show or the sound button was clicked.
    void TogglesChanged();
    /// The hide button.
    void HideRequested();
    /// A right-button release on the button bar.
    void RightRelease();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList lines_;
};
