#pragma once
// A dialog that keeps itself in the list of windows above the main window while it is shown:
// it joins the list when shown or activated and leaves it when hidden or destroyed. A title set in
// code shows in the interface language (through the dictionary). Shown, it comes to the front and
// takes the keyboard.
#include <QDialog>

/// Brings the window to the front and gives it the keyboard (nothing for a window shown without
/// activating).
void TakeKeyboard(QWidget* window);
/// Makes every other dialog (a file, font or colour dialog, a window of its own class) take the
/// keyboard when the program shows it too; installed once on the application.
void InstallDialogKeyboard();

class TTopDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTopDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~TTopDialog() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
};
