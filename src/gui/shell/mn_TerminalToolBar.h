#pragma once
// The web terminal's toolbar ("ToolBarPY") and its link menu ("popLinks"): buttons that drive
// TWebTerminal, shown without the web engine so that the toolbar's rules hold on their own.
//
// Order from the left edge: the navigation buttons Back, Forward, Stop, Refresh (shown while
// [Main] ShowButtons is on), the zoom buttons, "Вход в Pennywell" (cmdPY) and the links button
// after it. With the navigation buttons hidden cmdPY stands at the left edge, the links button
// after it, then the zoom buttons. Ctrl + a mouse press on the toolbar inverts ShowButtons.
// The links button shows only in beta mode, the test button in beta mode with DebugLinks.
#include <QWidget>

class QBoxLayout;
class QMenu;
class QToolButton;
class TIniFile;
class TWebTerminal;

class TTerminalToolBar : public QWidget {
    Q_OBJECT
public:
    /// ini is Marrowind.ini; model and ini must outlive the toolbar.
    TTerminalToolBar(TWebTerminal& model, TIniFile& ini, QWidget* parent = nullptr);

    QMenu* LinkMenu() const { return links_; }
    /// Shows or hides the navigation buttons and lays the row out again.
    void SetButtonsShown(bool shown);
    /// The buttons' enabled state and hints from the model's history and load state.
    void Refresh();
    /// The shown buttons' names from the left edge.
    QStringList ShownOrder() const;

Q_SIGNALS:
    /// The link menu's "Папка для загрузок..." item.
    void DownloadFolderRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void buildLinks();

    TWebTerminal& model_;
    QBoxLayout* row_ = nullptr;
    QMenu* links_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* stop_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QToolButton* plus_ = nullptr;
    QToolButton* minus_ = nullptr;
    QToolButton* py_ = nullptr;
    QToolButton* linksButton_ = nullptr;
    QToolButton* test_ = nullptr;
};
