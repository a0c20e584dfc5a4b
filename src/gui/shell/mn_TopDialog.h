#pragma once
// A dialog that keeps itself in the list of windows above the main window while it is shown:
// it joins the list when shown or activated and leaves it when hidden or destroyed. A title set in
// code shows in the interface language (through the dictionary).
#include <QDialog>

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
