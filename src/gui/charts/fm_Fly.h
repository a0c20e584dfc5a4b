#pragma once
// The floating quote window: a small frameless window kept above the others, with a compact
// grid of the symbols the user picked and, under it, the tick chart of the selected symbol.
// It is created on the first switching on and lives until the program ends; switching it off
// only hides it. The grid reads TQuoteGridModel (counting StatusFly), the chart paints
// TFlyChartModel; this class only shows them and forwards the user's commands. Settings are
// written a moment after the last change, in one file write.
#include "charts/mn_FlyChart.h"
#include "charts/mn_FlyWindow.h"
#include "qbase/sr_SymbolPresets.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QMenu;
class QScreen;
class QAction;
class QActionGroup;
class QTimer;
class TQuoteGridModel;
class TQuoteGridView;
class TFlyChartView;
class TChartEditor;
class TfrmSelect;
class TSrQBase;

class TfrmFly : public QWidget {
    Q_OBJECT
public:
    /// owner is the main window: no Qt parent (the window is not a transient of it), but the
    /// window is freed when its owner goes.
    explicit TfrmFly(QWidget* owner = nullptr);
    ~TfrmFly() override;

    // ---- What the main window calls ----
    /// Reloads the grid font and row heights and keeps the window on the desktop.
    void ResetFont();
    void SetOnTop(bool value);
    /// Brings the window back shown and on top, without taking the keyboard (the main window
    /// was minimised).
    void ShowOnTop();
    /// Fits the window's height to grid and chart.
    void CheckForm();
    /// Sets every shown column to 1 pixel and lets it widen to its text; the window then takes
    /// the columns' width when fitWindow is set or it is narrower, kept on the screen.
    void AutoWidth(bool fitWindow);
    /// Applies the opacity of [Fly] Transparent (where the desktop can show it).
    void Transparent();
    void SetTitle();
    /// Shows the selected symbol's line and sets both axes.
    void ChartShow();
    /// Reloads the history of all lines: 1 the window was just created, 2 the History
    /// Database started, 3 the database was updated for dtH1..dtH2 (server time).
    void LoadDBTicks(int reason, TDateTime dtH1 = 0, TDateTime dtH2 = 0);
    /// Whether the program is still starting (the main window's first timer pass is to come):
    /// the window created then loads no history (the History Database's start loads it).
    std::function<bool()> StartingUp;
    /// After the history download loaded a file: drops live ticks when it was a corrected one.
    void ClearRTTicks(TDateTime fileDay, int makeListMode, bool fromCache);
    /// Writes the settings a moment from now (changes in a row make one write).
    void SaveSettings();
    /// Writes the settings now (also when the window goes).
    void SaveSettingsNow();

    // ---- Commands of the popup menu ----
    void SetChartWindow(int minutes);
    void ToggleChart();
    void ToggleHeader();
    void ChooseSymbols();
    void ChooseTemplate();
    /// Ctrl + press on the chart: the chart editor (shown, or raised when open). When it closes
    /// the chart is saved as the default template.
    void OpenChartEditor();
    /// Loads a template file into the chart (false: the chart keeps its look).
    bool ApplyTemplateFile(const QString& typedName);
    void SetTransparencyPercent(int percent);
    /// Esc and "Закрыть плавающее окно": asks the main window's toggle to switch the window off
    /// (without a main window, switches it off itself).
    void SwitchOff();

Q_SIGNALS:
    /// The user switched the window off; the main window's toggle (cmdFlyClick) does it.
    void SwitchOffRequested();

public:
    // ---- For tests and the screenshot tool ----
    TQuoteGridModel& GridModel() const { return *gridModel_; }
    TQuoteGridView* Grid() const { return grid_; }
    TFlyChartModel& ChartModel() { return chartModel_; }
    TFlyChartView* Chart() const { return chart_; }
    /// The selected symbol's chart line, when it has one.
    const TTickLineSeries* SelectedLine() const;
    /// The chart editor while it is open.
    TChartEditor* ChartEditor() const;
    QMenu* PopupMenu() const { return popFly_; }
    const TFlySettings& Settings() const { return settings_; }
    int SelectedRow() const { return selectedRow_; }
    void SelectRow(int row);
    /// How often the clock put the window back on top (while the main window was minimised).
    int GoTopCount() const { return goTopCount_; }
    /// The symbols of the grid in row order.
    std::vector<const TSymbolBasic*> FlySymbols() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// The symbol choice accepted: the rows follow it (fitted: the width matched the columns).
    void applySymbolChoice(const TCheckList& answer, bool fitted);
    void buildMenu();
    void chooseColour(uint32_t current, std::function<void(uint32_t)> apply);
    void chooseChartFont();
    void updateMenuChecks();
    /// The main window's hot key follows [Fly] HotKey.
    void applyHotKey();
    void onDayQuote(int symbolID);
    void onRowsChanged();
    void onClock();
    void watchHistoryDatabase();
    void loadHistoryStep(uint64_t generation);
    const QScreen* ownScreen() const;
    TFlyGeometryInput geometryInput() const;
    QString tr2(const QString& text) const;
    const TSymbolBasic* selectedSymbol() const;
    int columnWidthSum() const;
    /// The window is as wide as its columns (within 5 pixels).
    bool widthMatchesColumns() const;
    /// A column widened: the window widens to the columns when narrower.
    void fitWidthToColumns();
    void setWidthOnScreen(int newWidth);
    /// The header row's area (its mouse events come there).
    QWidget* headerViewport() const;
    /// A header point on a column's edge, where a press sizes the column.
    bool overColumnEdge(const QPoint& inHeader) const;
    /// The settings to Marrowind.ini, and the chart's look as the custom template with withChart.
    void writeSettings(bool withChart);

    TFlySettings settings_;
    std::unique_ptr<TQuoteGridModel> gridModel_;
    TQuoteGridView* grid_ = nullptr;
    /// The main window (not a Qt parent).
    QPointer<QWidget> owner_;
    TFlyChartModel chartModel_;
    TFlyChartView* chart_ = nullptr;
    QMenu* popFly_ = nullptr;
    QAction* mnuShowMainWindow_ = nullptr;
    QAction* mnuShowMainWindowSep_ = nullptr;
    QAction* mnuChart_ = nullptr;
    QAction* mnuHeader_ = nullptr;
    QAction* mnuHotKey_ = nullptr;
    QMenu* mnuTransparent_ = nullptr;
    QAction* mnuTranspBC_ = nullptr;
    std::vector<QAction*> transparencyItems_;
    std::vector<QAction*> windowItems_;
    QTimer* goTop_ = nullptr;
    QTimer* saveTimer_ = nullptr;
    QPointer<TfrmSelect> choice_;
    QPointer<TChartEditor> editor_;
    QPointer<TSrQBase> watchedBase_;
    QList<QPointer<QObject>> watchedDownloads_;
    bool baseWasWorking_ = false;

    int selectedRow_ = 1;
    std::vector<int> knownIDs_;
    /// Symbols whose history is still to be loaded, one per turn of the event loop.
    std::vector<int> historyQueue_;
    bool historyLoading_ = false;
    bool notReady_ = true;
    /// The custom template is written at the first showing of a chart.
    bool firstChartShow_ = false;
    bool firstActivation_ = true;
    /// The window's width matched its columns when a column or font dialog opened.
    bool qgwf_ = false;
    /// A quote of the selected symbol arrived since the title was last set.
    bool titleDue_ = false;

    enum class Drag { None, Move, Width, Height };
    Drag drag_ = Drag::None;
    QPoint dragStart_;
    int64_t pressMs_ = 0;
    int64_t releaseMs_ = -1;
    /// The press opened the chart editor: its release does not take the keyboard back.
    bool editorPress_ = false;
    int goTopCount_ = 0;
    QRect dragGeometry_;
};

/// The floating window while it exists (created by ShowFlyWindow).
TfrmFly* FlyWindow();
/// Switches the floating window on (creating it the first time; it goes when owner goes) or off.
void ShowFlyWindow(bool show, QWidget* owner);
/// The program's close: closes the floating window (its settings are saved) and frees it.
void CloseFlyWindow();
