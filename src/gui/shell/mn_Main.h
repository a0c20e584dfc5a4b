#pragma once
// The main window. For now its frame, its menu and button bars, the interface language, the skin
// and the settings dialog; the grids and panels arrive with their modules.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class IAutostart;
class QAction;
class QMenu;
class QWidget;
class TfrmConfig;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    /// autostart outlives the window; nullptr gives the desktop's autostart folder.
    explicit TfrmMain(QWidget* parent = nullptr, IAutostart* autostart = nullptr);
    ~TfrmMain() override;

    /// Chooses the language of this run from [Main] Lang and the command line and shows it.
    void InitLang();
    /// Switches the dictionary to lang (0 Russian, 1 English) and translates the open windows.
    /// Safe before any service exists.
    void SetLang(int lang);
    /// Widens the buttons placed directly on panel to their captions in the main font.
    void SetButtonWidth(QWidget* panel);
    /// Applies the skin's colours (a Fusion style with the light palette) unless skins are off.
    void sSkinManagerAfterChange();
    /// Empty step of the language switch, kept for the portfolio editor.
    void SetPortfolioLang() { }
    /// Applies the main font to the main window and its bars.
    void ChangeMainFont();
    /// Applies the hint setting to the main window.
    void ApplyHints();

    /// Extra steps of the language switch (service settings windows, the floating window...).
    /// Each runs in the English interface; a failure of one is logged and the next one runs.
    void AddLangStep(const QString& caption, std::function<void()> step);

    QAction* LanguageAction() const { return mnuLanguage_; }
    QWidget* ToolBarPanel() const { return toolbarPanel_; }
    /// The settings dialog while it is open.
    TfrmConfig* ConfigDialog() const;

public Q_SLOTS:
    void mnuLanguageClick();
    void mnuConfigClick();

private:
    IAutostart& Autostart();

    IAutostart* autostart_ = nullptr;
    std::unique_ptr<IAutostart> ownAutostart_;
    QMenu* mnuSettings_ = nullptr;
    QAction* mnuConfig_ = nullptr;
    QAction* mnuLanguage_ = nullptr;
    QWidget* toolbarPanel_ = nullptr;
    QPointer<TfrmConfig> config_;
    struct LangStep {
        QString Caption;
        std::function<void()> Step;
    };
    std::vector<LangStep> langSteps_;
};
