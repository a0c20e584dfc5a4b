#pragma once
// The tray icon of the main window: a 20-frame animation (100 ms a frame) while quotes arrive,
// its first frame alone otherwise, and the tray menu. It exists only where the desktop has a
// tray; without one the window is never hidden to it.
#include <QIcon>
#include <QList>
#include <QObject>
#include <QTimer>

class QAction;
class QMenu;
class QSystemTrayIcon;

class TMainTray : public QObject {
    Q_OBJECT
public:
    explicit TMainTray(QObject* parent = nullptr);
    ~TMainTray() override;

    /// Whether the desktop has a tray (the icon exists only then).
    static bool Available();
    /// The animation's frames (32 x 32), the first one also the still icon.
    static QList<QIcon> Frames();
    static constexpr int FrameCount = 20;
    static constexpr int FrameMs = 100;

    /// Shows or hides the icon (without a tray only the wanted state is kept).
    void SetVisible(bool visible);
    bool Visible() const;
    /// The state last asked for by SetVisible, with or without a tray.
    bool Wanted() const { return wanted_; }
    /// Whether this icon has a tray to live in.
    bool HasTray() const { return icon_ != nullptr; }
    /// The animated list (true) or the still one.
    void SetActive(bool active);
    bool Active() const { return active_; }
    /// The floating-window item's caption follows the window's state.
    void SetFloatingShown(bool shown);
    int Frame() const { return frame_; }
    /// The tray menu (its icon's context menu).
    QMenu* Menu() const { return menu_; }

Q_SIGNALS:
    /// A click on the icon, or the menu's "show the main window".
    void RestoreRequested();
    void FloatingToggleRequested();
    void ExitRequested();

private:
    void step();

    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* flyAction_ = nullptr;
    QList<QIcon> frames_;
    QTimer anim_;
    bool active_ = false;
    bool wanted_ = false;
    int frame_ = 0;
};
