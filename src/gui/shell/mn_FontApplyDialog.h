#pragma once
// A font dialog with an Apply button: Apply hands over the current choice and leaves the dialog
// open; OK hands it over (fontSelected) and closes; Cancel closes, keeping what was applied.
#include <QFontDialog>

class QPushButton;

class TFontApplyDialog : public QFontDialog {
    Q_OBJECT
public:
    TFontApplyDialog(const QFont& initial, QWidget* parent);
    QPushButton* ApplyButton() const { return apply_; }

Q_SIGNALS:
    /// Apply: the current choice; the dialog stays open.
    void FontApplied(const QFont& font);

private:
    QPushButton* apply_ = nullptr;
};
