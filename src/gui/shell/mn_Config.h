#pragma once
// The program settings dialog: three pages over the [Main] settings; Apply (and OK) hands them to
// ApplyConfig.
#include "shell/mn_Config.h"

#include "gui/shell/mn_TopDialog.h"

class IAutostart;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QFontComboBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTabWidget;

class TfrmConfig : public TTopDialog, private IConfigEffects {
    Q_OBJECT
public:
    /// The pages of Page, in order.
    enum { ConfigPageGeneral = 0, ConfigPageView = 1, ConfigPageLog = 2 };

    TfrmConfig(QWidget* parent, IAutostart& autostart);

    /// The dialog's controls as Apply reads them.
    TConfigInput Input() const;
    /// Apply; true when every step succeeded.
    bool cmdApplyClick();
    /// While a font preview is on the dialog.
    bool FontPreviewActive() const { return fontPreviewActive_; }

    QTabWidget* Page = nullptr;
    QCheckBox* cnfHide = nullptr;
    QCheckBox* cnfHideWinTB = nullptr;
    QCheckBox* cnfAni = nullptr;
    QCheckBox* cnfAutoStart = nullptr;
    QCheckBox* cnfClose = nullptr;
    QCheckBox* cnfDelService = nullptr;
    QCheckBox* cnfDelSynonym = nullptr;
    QCheckBox* cnfDelSymbol = nullptr;
    QCheckBox* cnfStopService = nullptr;
    QCheckBox* cnfStopStream = nullptr;
    QCheckBox* cnfAutoDownloadData = nullptr;
    QCheckBox* cnfAutoCheckUpdates = nullptr;
    QCheckBox* cnfAutoWeek = nullptr;
    QComboBox* cbWeekStart = nullptr;
    QComboBox* cbWeekEnd = nullptr;
    QDateTimeEdit* dtWeekStartTime = nullptr;
    QDateTimeEdit* dtWeekEndTime = nullptr;
    QCheckBox* cnfViewData = nullptr;
    QCheckBox* cnfHint = nullptr;
    QCheckBox* cnfSound = nullptr;
    QCheckBox* cnfAutoSave = nullptr;
    QFontComboBox* FontBox = nullptr;
    QSpinBox* FontSize = nullptr;
    QSpinBox* edPPI = nullptr;
    QCheckBox* chLogSave = nullptr;
    QLabel* lbLogSize = nullptr;
    QSpinBox* seLogSize = nullptr;
    QLabel* lbKB = nullptr;
    QRadioButton* rbLogMin = nullptr;
    QRadioButton* rbLogMid = nullptr;
    QRadioButton* rbLogMax = nullptr;
    QRadioButton* rbChrome = nullptr;
    QRadioButton* rbIE = nullptr;
    QComboBox* cbScale = nullptr;
    QLabel* lbScaleNote = nullptr;
    QLabel* lbAutoStartError = nullptr;

Q_SIGNALS:
    /// ConfHide changed on Apply: the tray icon follows.
    void TrayChanged(bool hide);

public Q_SLOTS:
    void FontBoxChange();
    void FontSizeChange(int size);
    void cbScaleChange(int index);
    void chLogSaveClick();

private:
    void LoadFromContext();
    void PreviewFont();
    void HideChanged(bool hide) override;
    void ApplyHintsAndFont() override;
    void WeekRecomputed() override;
    void ShowWeek();

    IAutostart& autostart_;
    bool fontPreviewActive_ = false;
    bool loading_ = false;
};
