#pragma once
// Ctrl+Alt+Q for the whole desktop: a key grab on the X11 root window, so the key switches the
// floating window even while another program has the focus. Where there is no X11 display (a
// Wayland session, the off-screen platform) or another program holds the key, Available() is
// false and the caller falls back to a key that works while the program has the focus.
#include <QAbstractNativeEventFilter>
#include <QObject>

class TGlobalHotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TGlobalHotKey(QObject* parent = nullptr);
    ~TGlobalHotKey() override;

    /// The grab is in place (and can be switched on and off).
    bool Available() const { return keycode_ != 0; }
    /// While disabled the key press is ignored (the grab stays).
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void Activated();

private:
    void ungrab();

    unsigned keycode_ = 0;
    unsigned root_ = 0;
    bool enabled_ = true;
};
