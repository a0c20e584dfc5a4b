#pragma once
// The name dialog of the portfolio editor: asks for the name of a new symbol. It answers
// through Finished: the typed name after OK, "" after any other end.
#include "gui/shell/mn_TopDialog.h"

class QLineEdit;
class QPushButton;

class TfrmPortfolioAdd : public TTopDialog {
    Q_OBJECT
public:
    /// noSymbols has no effect (kept for callers).
    explicit TfrmPortfolioAdd(QWidget* owner, bool noSymbols = false);

    /// The typed name after OK, "" otherwise (PortfolioAddResult).
    QString Result() const { return result_; }
    QLineEdit* edSym() const { return edSym_; }
    QPushButton* cmdOk() const { return ok_; }

Q_SIGNALS:
    void Answered(const QString& name);

protected:
    void done(int r) override;

private:
    QLineEdit* edSym_ = nullptr;
    QPushButton* ok_ = nullptr;
    QString result_;
    bool answered_ = false;
};
