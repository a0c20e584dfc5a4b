#pragma once
// A font dialog with an Apply button: Apply hands over the current choice and leaves the dialog
// open; OK hands it over (fontSelected) and closes; Cancel closes, keeping what was applied.
// It can offer the text's colour too (EnableColour), read by the caller from Colour().
#include <QColor>
#include <QFontDialog>

class QPushButton;

class TFontApplyDialog : public QFontDialog {
    Q_OBJECT
public:
    /// withApply: the dialog has the Apply button.
    TFontApplyDialog(const QFont& initial, QWidget* parent, bool withApply = true);
    QPushButton* ApplyButton() const { return apply_; }
    /// Offers a colour for the text too (the button "Цвет..."), starting at initial.
    void EnableColour(const QColor& initial);
    QPushButton* ColourButton() const { return colourButton_; }
    /// The colour chosen (the initial one until the user picks another).
    QColor Colour() const { return colour_; }
    /// Sets the colour as the colour dialog would.
    void SetColour(const QColor& colour);

Q_SIGNALS:
    /// Apply: the current choice; the dialog stays open.
    void FontApplied(const QFont& font);

private:
    QPushButton* apply_ = nullptr;
    QPushButton* colourButton_ = nullptr;
    QColor colour_;
};
