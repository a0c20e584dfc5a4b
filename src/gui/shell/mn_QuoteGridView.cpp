/*
 * Shows the quotes of a TQuoteGridModel as a table and carries out the user's commands on it. The
 * delegate paints each cell, and the view measures the same text in the same font to keep the
 * columns wide enough as the model changes. A new font passes through SetGridFont, which renews
 * the header, row heights and widths together. The popup commands open dialogs that answer later
 * through callbacks, so the grid may change or be destroyed in between. One class serves both the
 * main and the floating grid; UseFlyLook and AutoWiden select the differences.
 */
#include "gui/shell/mn_QuoteGridView.h"

#include "gui/qbase/fm_Select.h"
#include "gui/shell/mn_FontApplyDialog.h"
#include "gui/shell/mn_FontQt.h"
#include "gui/shell/mn_GridGlyphs.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_TopForms.h"
#include "services/sr_Object.h"
#include "shell/mn_GridTools.h"
#include "shell/mn_QuoteGrid.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

namespace {

// Load reads the font from this section and applyFont writes it there, both with FontPrefix, so
// the two must stay in step.
const QString kFontSection = QStringLiteral("frmMain");

/// Paints the cells: white, the grid font (bold on the current row), the mark in column 1, and
/// nothing in a column narrower than its threshold.
class TQuoteGridDelegate : public QStyledItemDelegate {
public:
    // The view is also the QObject parent, so it frees the delegate.
    explicit TQuoteGridDelegate(TQuoteGridView& view)
        : QStyledItemDelegate(&view)
        , view_(view)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Qt calls paint from its event handling, and an exception must not pass through Qt's
        // code.
        try {
            // Filled before the early returns, so rows past the last quote, the fill column and
            // columns that are too narrow come out blank. The base class's paint is not called, so
            // no selection or focus mark is drawn.
            painter->fillRect(option.rect, Qt::white);
            const TQuoteGridModel& model = view_.Model();
            const int row = index.row(), column = index.column();
            if (row >= model.Count() || column == qgcFill)
                return;
            const int width = option.rect.width();
            if (column != qgcSymbol && width <= QuoteGridDrawThreshold(column))
                return;
            if (column == qgcStatus) {
                const auto glyph = TQuoteGlyph(index.data(TQuoteGridModel::GlyphRole).toInt());
                const int rowHeight = view_.verticalHeader()->defaultSectionSize();
                QPoint at(option.rect.x() + (width - QuoteGlyphWidth) / 2,
                    option.rect.y() + (rowHeight - QuoteGlyphHeight) / 2);
                // The floating look takes the glyph's top from FlyQuoteGlyphTop. Otherwise the
                // glyph is centred in the row, with the falling one a pixel lower.
                if (view_.FlyLook())
                    at.setY(option.rect.y() + FlyQuoteGlyphTop(rowHeight, glyph));
                else if (glyph == TQuoteGlyph::Falling)
                    at.ry() += 1;
                PaintQuoteGlyph(*painter, at, glyph);
                return;
            }
            // Compared by row, so the whole row is bold and not just the current cell. With no
            // current cell the row is -1 and matches nothing.
            const bool current = view_.currentIndex().row() == row;
            painter->save();
            painter->setFont(view_.CellFont(current));
            painter->setPen(current && view_.ActiveHighlight() ? QColor(Qt::blue) : FontRecordColor(view_.GridFont()));
            const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
            // The floating grid's columns are exactly as wide as their text needs: the symbol
            // starts 1 pixel in, prices keep 2 pixels on the right, the time is centred.
            const QRect textRect = !view_.AutoWiden ? option.rect.adjusted(2, 0, -2, 0)
                : column == qgcSymbol               ? option.rect.adjusted(1, 0, 0, 0)
                : column == qgcTime                 ? option.rect
                                                    : option.rect.adjusted(0, 0, -2, 0);
            painter->drawText(textRect, int(align | Qt::TextSingleLine), index.data(Qt::DisplayRole).toString());
            painter->restore();
        } catch (const std::exception& e) {
            LogError(QStringLiteral("qGrid.DrawCell ") + whatText(e));
        }
    }

private:
    TQuoteGridView& view_;
};

/// The floating grid's header row: the main window's colour, the caption 2 pixels in (columns
/// 2..7 only when wider than 3 pixels), a frame white on the left and top, grey on the right and
/// bottom.
class TFlyHeaderStyle : public QProxyStyle {
public:
    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        // Elements other than the header go to the normal style. The header is drawn completely
        // here, so the usual section look and sort arrow do not appear.
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (element != CE_Header || !header) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const QRect r = header->rect;
        painter->save();
        painter->fillRect(r, QApplication::palette().color(QPalette::Window));
        if (FlyHeaderCaptionShown(header->section, r.width())) {
            painter->setPen(header->palette.color(QPalette::ButtonText));
            painter->drawText(
                r.adjusted(2, 0, 0, 0), int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), header->text);
        }
        painter->setPen(Qt::white);
        painter->drawLine(r.topLeft(), r.bottomLeft());
        painter->drawLine(r.topLeft(), r.topRight());
        // Grey comes after white, so the top right and bottom left corners, where the lines meet,
        // end up grey.
        painter->setPen(QColor(0x808080));
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

} // namespace

TQuoteGridView::TQuoteGridView(TQuoteGridModel& model, QWidget* parent, const QString& name)
    : TGridTableView(parent)
    , model_(model)
    , name_(name)
{
    setObjectName(QStringLiteral("qGrid"));
    // setModel gives the view a new selection model, so this has to come before the connection to
    // selectionModel() below. Setting another model later would lose that connection.
    setModel(&model_);
    setItemDelegate(new TQuoteGridDelegate(*this));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    std::vector<int> widths(QuoteGridDesignWidths.begin(), QuoteGridDesignWidths.end());
    SetColumnWidths(widths);
    // Comes after the widths, because SetGridFont calls WidenColumns, which starts from the
    // current ones.
    SetGridFont(font_);
    buildMenu();
    // The floating grid widens its columns as quotes and rows arrive.
    connect(&model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        // The count-down repaints only status marks: no text changed there.
        // Both grids widen a column that its text would overflow (a larger font must not cut
        // prices); only the floating grid also narrows them (AutoWidth).
        if (!(from.column() == qgcStatus && to.column() == qgcStatus))
            for (int r = from.row(); r <= to.row(); ++r)
                WidenColumns(r);
    });
    // Called without a row, WidenColumns measures whole columns, which suits changes that can
    // touch many rows. Removed rows need no hook, since WidenColumns does not narrow anything.
    auto widenAll = [this] { WidenColumns(); };
    connect(&model_, &QAbstractItemModel::modelReset, this, widenAll);
    connect(&model_, &QAbstractItemModel::layoutChanged, this, widenAll);
    connect(&model_, &QAbstractItemModel::rowsInserted, this, widenAll);
    // The bold face follows the current row: only the two rows concerned are repainted.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current, const QModelIndex& previous) {
            // The previous index is invalid when nothing was current before; updateRow ignores its
            // row of -1.
            updateRow(previous.row());
            updateRow(current.row());
        });
}

TQuoteGridView::~TQuoteGridView()
{
    // Both dialogs were opened for window(), not for this view, so they could outlive the grid
    // that their callbacks use. The pointers turn null by themselves once a dialog is freed.
    if (choice_)
        delete choice_.data();
    if (fontDialog_)
        delete fontDialog_.data();
}

QString TQuoteGridView::tr2(const QString& text) const
{
    return Translate ? Translate(text) : text;
}

void TQuoteGridView::buildMenu()
{
    popQGrid_ = new QMenu(this);
    popQGrid_->setObjectName(QStringLiteral("popQGrid"));
    auto add = [this](const char* name, const QString& text, void (TQuoteGridView::*slot)()) {
        QAction* a = popQGrid_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
    };
    add("popQGAdd", QStringLiteral("Символы..."), &TQuoteGridView::ChooseSymbols);
    add("popQGridDel", QStringLiteral("Удалить символ"), &TQuoteGridView::DeleteCurrentSymbol);
    add("popQGridCol", QStringLiteral("Колонки..."), &TQuoteGridView::ChooseColumns);
    add("popQGridFont", QStringLiteral("Шрифт..."), &TQuoteGridView::ChooseFont);
}

void TQuoteGridView::updateRow(int row)
{
    if (row < 0 || !model())
        return;
    for (int c = 0; c < model()->columnCount(); ++c)
        update(model()->index(row, c));
}

// ---- Widths that follow the text ----

QFont TQuoteGridView::CellFont(bool current) const
{
    // Painting and measuring both take their font from here. A change made for just one of them
    // would let text be cut off.
    QFont font = FontRecordToQFont(font_);
    if (current)
        font.setBold(true);
    return font;
}

int TQuoteGridView::NeededWidth(int column) const
{
    // The fill column and unknown columns have no text to fit, so they ask for no width.
    if (column < qgcSymbol || column > qgcTime)
        return 0;
    if (column == qgcStatus)
        return FlyGridFitWidth(column, 0);
    // Measured in the bold face of the current row, so a row fits whether it is current or not.
    const QFontMetrics fm(CellFont(true));
    int text = 0;
    for (int row = 0; row < model_.Count(); ++row)
        text = std::max(text, fm.horizontalAdvance(model_.CellText(row, column)));
    // Before the first quote has a time, the column is sized by its caption instead of collapsing.
    if (column == qgcTime && text == 0)
        text = fm.horizontalAdvance(model_.headerData(column, Qt::Horizontal).toString());
    // The symbol column's caption ("Символ") is drawn 2 pixels in while the header shows.
    if (column == qgcSymbol && !horizontalHeader()->isHidden())
        text = std::max(text,
            QFontMetrics(horizontalHeader()->font())
                    .horizontalAdvance(model_.headerData(column, Qt::Horizontal).toString())
                + 2);
    // The main grid keeps 2 pixels free on both sides of every text.
    const int padding = AutoWiden ? 0 : 2;
    // The extra 2 pixels go to the symbol column of the main grid; for the other columns the
    // result is what FlyGridFitWidth returns.
    return FlyGridFitWidth(column, text) + (column == qgcSymbol ? padding : 0);
}

// Raises widths and does not lower them: a column of 50 pixels that needs 62 becomes 62, and one
// that needs 40 stays 50. A negative row measures all rows; a given row keeps a single quote's
// update cheap. Returns whether a width changed.
bool TQuoteGridView::WidenColumns(int row)
{
    bool widened = false;
    try {
        // Works on a copy and applies it once at the end, so several columns growing together
        // cause one layout change and one signal.
        std::vector<int> widths = ColumnWidths();
        const QFontMetrics fm(CellFont(true));
        for (int column = qgcSymbol; column <= qgcTime && size_t(column) < widths.size(); ++column) {
            // A hidden column (width 0) stays hidden; the symbol column cannot be hidden.
            if (widths[size_t(column)] <= 0 && column != qgcSymbol)
                continue;
            int need = 0;
            // The status column's width does not depend on any text, so the row makes no
            // difference to it.
            if (row < 0 || column == qgcStatus) {
                need = NeededWidth(column);
            } else {
                const QString text = model_.CellText(row, column);
                // For a single row its own text is enough, with two exceptions: the symbol column
                // is measured in full, which brings in its caption, and an empty time falls back
                // to the full measure so that the column keeps its minimum.
                need = std::max(column == qgcSymbol ? NeededWidth(column) : 0,
                    column == qgcTime && text.isEmpty() ? NeededWidth(column)
                                                        : FlyGridFitWidth(column, fm.horizontalAdvance(text))
                            + (column == qgcSymbol && !AutoWiden ? 2 : 0));
            }
            if (widths[size_t(column)] < need) {
                widths[size_t(column)] = need;
                widened = true;
            }
        }
        if (widened) {
            SetColumnWidths(widths);
            viewport()->update();
            // Sent after the new widths are set, so a listener reads the final ones.
            Q_EMIT ColumnsWidened();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("AutoWidth: ") + whatText(e));
    }
    return widened;
}

void TQuoteGridView::SetActiveHighlight(bool on)
{
    if (activeHighlight_ == on)
        return;
    activeHighlight_ = on;
    // Only the current row's text colour depends on this setting.
    updateRow(currentIndex().row());
}

// ---- Settings ----

void TQuoteGridView::Load(TIniFile& ini)
{
    // The rows come first, because SetGridFont measures their text and the last step selects the
    // first of them.
    model_.Load(ini);
    try {
        TFontRecord font = font_;
        LoadFontFromIni(kFontSection, FontPrefix, font, logicalDpiY());
        SetGridFont(font);
        // The stored widths are applied after the font, since SetGridFont may widen columns.
        std::vector<int> widths = ColumnWidths();
        LoadGridColumns(QStringLiteral("QGridLC"), widths, ini);
        SetColumnWidths(widths);
        setCurrentIndex(model_.index(0, 0));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("QGrid.Load: ") + whatText(e));
    }
}

void TQuoteGridView::Save(TIniFile& ini)
{
    model_.Save(ini);
    try {
        // The font is not written here; applyFont stores it as soon as it is chosen.
        SaveGridColumns(name_, ColumnWidths(), ini);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("QGrid.Save: ") + whatText(e));
    }
}

void TQuoteGridView::Refresh()
{
    model_.Refresh();
}

void TQuoteGridView::UseFlyLook()
{
    // Must be set before the SetGridFont call below, which picks the row and header heights by it.
    flyLook_ = true;
    auto* style = new TFlyHeaderStyle;
    // setStyle does not take ownership, so the header is made the style's parent and frees it.
    style->setParent(horizontalHeader());
    horizontalHeader()->setStyle(style);
    SetGridFont(font_);
}

void TQuoteGridView::SetGridFont(const TFontRecord& font)
{
    // Changes the display and stores nothing, so Load and the constructor can use it too. All that
    // depends on the font is renewed here, which makes it the place to go through when the font
    // changes.
    font_ = font;
    const QFont f = FontRecordToQFont(font_);
    setFont(f);
    QFont header = f;
    horizontalHeader()->setFont(header);
    // The header captions are written in the font's colour too.
    QPalette headerPalette = horizontalHeader()->palette();
    headerPalette.setColor(QPalette::ButtonText, FontRecordColor(font_));
    headerPalette.setColor(QPalette::WindowText, FontRecordColor(font_));
    horizontalHeader()->setPalette(headerPalette);
    // The floating grid's rows are exactly as high as the font. The main grid adds 1 pixel to the
    // rows and 7 to the header: a font height of 16 gives 17 and 23. QFontInfo supplies the real
    // pixel size, as QFont reports -1 for a font set in points.
    const int h = QFontMetrics(f).height();
    if (flyLook_)
        SetRowHeights(h, FlyHeaderHeight(QFontInfo(f).pixelSize()));
    else
        SetRowHeights(h + 1, h + 7);
    WidenColumns();
    viewport()->update();
}

// ---- Rows ----

bool TQuoteGridView::CanDropRow(int from, int to) const
{
    // Besides the model's consent, the dragged row must be the current one.
    return model_.CanMoveRow(from, to) && from == currentIndex().row();
}

void TQuoteGridView::DropRow(int from, int to)
{
    try {
        // The current cell follows the moved row and keeps its column, or takes column 0 if
        // nothing was current. A refused move leaves it alone.
        if (model_.MoveRow(from, to))
            setCurrentIndex(model_.index(to, currentIndex().isValid() ? currentIndex().column() : 0));
        viewport()->update();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("QGDD: ") + whatText(e));
    }
}

void TQuoteGridView::contextMenuEvent(QContextMenuEvent* event)
{
    try {
        // A right click first makes its row current, so the delete command acts on the row under
        // the mouse. A click outside the rows keeps the current one.
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid())
            setCurrentIndex(index);
        popQGrid_->popup(event->globalPos());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("qgMD: ") + whatText(e));
    }
}

// ---- Commands ----

TfrmSelect* TQuoteGridView::OpenChoice() const
{
    return choice_.data();
}

// The callback keeps prefix as a bare pointer, so it must outlive the list; the callers pass
// string literals.
void TQuoteGridView::openChoice(const QString& caption, const TCheckList& items, bool mustChecked, bool noSymbols,
    const char* prefix, std::function<void(const TCheckList&)> apply)
{
    // The answer may arrive after the grid is gone. Then self is null and apply, which holds a
    // plain this, is not run.
    QPointer<TQuoteGridView> self(this);
    choice_ = OpenGridChoice(window(), caption, items, mustChecked, noSymbols,
        [self, prefix, apply = std::move(apply)](const TCheckList& answer) {
            if (!self)
                return;
            try {
                apply(answer);
                self->viewport()->update();
            } catch (const std::exception& e) {
                LogError(QString::fromLatin1(prefix) + whatText(e));
            }
        });
    // Closed, the list is no longer this grid's open choice (it is freed on the next turn).
    connect(choice_, &QDialog::finished, this, [this] { choice_.clear(); });
}

void TQuoteGridView::ChooseSymbols()
{
    try {
        // The symbol and column lists share choice_, so while one is open neither command opens
        // another.
        if (choice_)
            return;
        TCheckList items;
        for (const TSymbolChoice& c : model_.SymbolChoices())
            items.push_back({c.Name, c.ID, c.Checked});
        openChoice(
            QStringLiteral("Выбор символов"), items, false, false, "popQGAdd: ", [this](const TCheckList& answer) {
                std::vector<TSymbolChoice> choices;
                // The field order differs: TCheckItem begins with the text, TSymbolChoice with the
                // ID.
                for (const TCheckItem& it : answer)
                    choices.push_back({it.SymbolID, it.Text, it.Checked});
                model_.ApplySymbolChoices(choices);
            });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("popQGAdd: ") + whatText(e));
    }
}

void TQuoteGridView::DeleteCurrentSymbol()
{
    try {
        if (model_.Count() == 0)
            return;
        // With no current cell the first row is deleted.
        const int row = currentIndex().isValid() ? currentIndex().row() : 0;
        if (!model_.DeleteRow(row))
            return;
        // An emptied list is treated as having one row, so the index stays in range. Deleting row
        // 2 of three leaves two rows and selects row 1; deleting the only row selects row 0.
        const int rows = std::max(1, model_.Count());
        setCurrentIndex(model_.index(std::min(row, rows - 1), 0));
        viewport()->update();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("popQGridDel: ") + whatText(e));
    }
}

void TQuoteGridView::ChooseColumns()
{
    try {
        if (choice_)
            return;
        std::vector<QString> captions = QuoteGridChooserCaptions();
        for (QString& c : captions)
            c = tr2(c);
        // The items are columns 0.. in order (no symbols: the popup offers only all and none).
        TCheckList items;
        for (const TColumnChoice& c : GridColumnChoices(ColumnWidths(), captions))
            items.push_back({c.Caption, 0, c.Checked});
        openChoice(QStringLiteral("Выбор столбцов"), items, true, true,
            "QGridColumnSelect: ", [this](const TCheckList& answer) {
                std::vector<TColumnChoice> choices;
                for (const TCheckItem& it : answer)
                    choices.push_back({it.Text, it.Checked});
                // The widths are read again when the answer comes, because quotes may have widened
                // columns while the list was open.
                std::vector<int> widths = ColumnWidths();
                if (ApplyGridColumnChoices(widths, choices, name_, Services().Ini()))
                    SetColumnWidths(widths);
                // Sent for every answer, even when the widths were not changed.
                Q_EMIT ColumnsChosen();
            });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("QGridColumnSelect: ") + whatText(e));
    }
}

void TQuoteGridView::ChooseFont()
{
    try {
        if (fontDialog_)
            return;
        const QFont current = FontRecordToQFont(font_);
        // The dialog offers the effects (underline, strike-out) and the text's colour.
        auto* dlg = new TFontApplyDialog(current, window(), FontApply);
        dlg->EnableColour(FontRecordColor(font_));
        dlg->setObjectName(QStringLiteral("FontDialog"));
        // The dialog frees itself when closed, so fontDialog_ is a guarded pointer and is also
        // cleared on finish, which lets the command open a new one.
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        fontDialog_ = dlg;
        TopFormAdd(dlg);
        connect(dlg, &QDialog::finished, this, [this, dlg] {
            TopFormRemove(dlg);
            fontDialog_.clear();
        });
        // OK (and Apply) take the dialog's font and colour; a colour left as it was keeps its
        // stored form (the system's text colour stays the system's).
        auto take = [this, dlg](const QFont& f) {
            // The comparison uses the font in force at that moment. If Apply has already set blue,
            // a following OK with blue passes an invalid colour, and applyFont keeps the blue it
            // stored.
            applyFont(f, dlg->Colour() != FontRecordColor(font_) ? dlg->Colour() : QColor());
        };
        connect(dlg, &TFontApplyDialog::FontApplied, this, take);
        connect(dlg, &QFontDialog::fontSelected, this, take);
        // Returns at once; the choice arrives through the signals connected above, which therefore
        // have to come first.
        dlg->open();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("popQGridFontClick: ") + whatText(e));
    }
}

void TQuoteGridView::applyFont(const QFont& f, const QColor& colour)
{
    try {
        // The current record is the base for the new one, and an invalid colour leaves the
        // record's colour as the conversion gave it.
        TFontRecord record = QFontToFontRecord(f, font_, logicalDpiY());
        if (colour.isValid())
            SetFontRecordColor(record, colour);
        SaveFontToIni(kFontSection, FontPrefix, record);
        SetGridFont(record);
        // Sent last, when the font is stored and the grid already has its new heights and widths.
        Q_EMIT FontChosen();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("popQGridFontClick: ") + whatText(e));
    }
}
