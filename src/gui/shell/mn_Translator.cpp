/*
 * Replaces the visible texts of a widget tree with their dictionary translations, in place.
 * IvTrans visits the root, its descendant widgets and then its descendant actions; translateWidget
 * picks the texts by class and passes single texts through tr, while file filters go through
 * IvTransFilter. The text now on the widget is itself the key and no original is stored, so a
 * second pass looks up translated words and changes nothing only while these have no different
 * translation. Editable input fields keep their contents.
 */
#include "gui/shell/mn_Translator.h"

#include "shell/mn_Lang.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBox>
#include <QTreeWidget>

namespace {
// Sets a text only when the translation differs, so that no needless change signal fires.
template <typename Get, typename Set> void tr(Get get, Set set)
{
    // Empty texts are skipped, so an unset property stays unset.
    const QString before = get();
    if (before.isEmpty())
        return;
    const QString after = IvTranslateString(before);
    if (after != before)
        set(after);
}

void translateAction(QAction* a)
{
    tr([a] { return a->text(); }, [a](const QString& s) { a->setText(s); });
    // Qt derives an unset icon text and tooltip from the action's text. With the text replaced
    // first, these getters already return translated words, and a separate value is stored only if
    // the dictionary changes the derived string again.
    tr([a] { return a->iconText(); }, [a](const QString& s) { a->setIconText(s); });
    tr([a] { return a->toolTip(); }, [a](const QString& s) { a->setToolTip(s); });
    tr([a] { return a->statusTip(); }, [a](const QString& s) { a->setStatusTip(s); });
    if (QMenu* m = a->menu())
        tr([m] { return m->title(); }, [m](const QString& s) { m->setTitle(s); });
}

// Each column has its own text and tooltip. The recursion reaches children at every depth,
// expanded or not.
void translateTreeItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    for (int c = 0; c < item->columnCount(); ++c) {
        tr([item, c] { return item->text(c); }, [item, c](const QString& s) { item->setText(c, s); });
        tr([item, c] { return item->toolTip(c); }, [item, c](const QString& s) { item->setToolTip(c, s); });
    }
    for (int i = 0; i < item->childCount(); ++i)
        translateTreeItem(item->child(i));
}

// A null item is normal here: QTableWidget returns null for a cell or header that was never given
// one.
void translateTableItem(QTableWidgetItem* item)
{
    if (!item)
        return;
    tr([item] { return item->text(); }, [item](const QString& s) { item->setText(s); });
    tr([item] { return item->toolTip(); }, [item](const QString& s) { item->setToolTip(s); });
}

// Headers of a plain item model (widgets with their own items are handled above).
void translateModelHeaders(QAbstractItemModel* model)
{
    // Other model classes, and a null model, fail the cast and are left as they are.
    auto* sm = qobject_cast<QStandardItemModel*>(model);
    if (!sm)
        return;
    for (int c = 0; c < sm->columnCount(); ++c) {
        // A header that was never set reads as its number, column 0 as "1", and is written only if
        // the dictionary changes that string.
        tr([sm, c] { return sm->headerData(c, Qt::Horizontal).toString(); },
            [sm, c](const QString& s) { sm->setHeaderData(c, Qt::Horizontal, s); });
    }
    for (int r = 0; r < sm->rowCount(); ++r) {
        tr([sm, r] { return sm->headerData(r, Qt::Vertical).toString(); },
            [sm, r](const QString& s) { sm->setHeaderData(r, Qt::Vertical, s); });
    }
}

// The common properties come first, then those of each class. qobject_cast also matches
// subclasses, so push buttons, check boxes and tool buttons all pass the QAbstractButton test.
void translateWidget(QWidget* w)
{
    tr([w] { return w->windowTitle(); }, [w](const QString& s) { w->setWindowTitle(s); });
    tr([w] { return w->toolTip(); }, [w](const QString& s) { w->setToolTip(s); });
    tr([w] { return w->statusTip(); }, [w](const QString& s) { w->setStatusTip(s); });
    tr([w] { return w->whatsThis(); }, [w](const QString& s) { w->setWhatsThis(s); });

    if (auto* l = qobject_cast<QLabel*>(w))
        tr([l] { return l->text(); }, [l](const QString& s) { l->setText(s); });
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        tr([b] { return b->text(); }, [b](const QString& s) { b->setText(s); });
    if (auto* g = qobject_cast<QGroupBox*>(w))
        tr([g] { return g->title(); }, [g](const QString& s) { g->setTitle(s); });
    if (auto* m = qobject_cast<QMenu*>(w))
        tr([m] { return m->title(); }, [m](const QString& s) { m->setTitle(s); });
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        tr([e] { return e->placeholderText(); }, [e](const QString& s) { e->setPlaceholderText(s); });
        // A read-only line shows a fixed text; an editable one holds the user's input.
        if (e->isReadOnly())
            tr([e] { return e->text(); }, [e](const QString& s) { e->setText(s); });
    }
    if (auto* t = qobject_cast<QPlainTextEdit*>(w)) {
        tr([t] { return t->placeholderText(); }, [t](const QString& s) { t->setPlaceholderText(s); });
        if (t->isReadOnly())
            tr([t] { return t->toPlainText(); }, [t](const QString& s) { t->setPlainText(s); });
    }
    if (auto* t = qobject_cast<QTextEdit*>(w)) {
        tr([t] { return t->placeholderText(); }, [t](const QString& s) { t->setPlaceholderText(s); });
        // The text is read and written as plain text, which would drop formatting, so an edit that
        // accepts rich text keeps its contents even when read-only.
        if (t->isReadOnly() && !t->acceptRichText())
            tr([t] { return t->toPlainText(); }, [t](const QString& s) { t->setPlainText(s); });
    }
    if (auto* sb = qobject_cast<QSpinBox*>(w)) {
        tr([sb] { return sb->prefix(); }, [sb](const QString& s) { sb->setPrefix(s); });
        tr([sb] { return sb->suffix(); }, [sb](const QString& s) { sb->setSuffix(s); });
        tr([sb] { return sb->specialValueText(); }, [sb](const QString& s) { sb->setSpecialValueText(s); });
    }
    if (auto* sb = qobject_cast<QDoubleSpinBox*>(w)) {
        tr([sb] { return sb->prefix(); }, [sb](const QString& s) { sb->setPrefix(s); });
        tr([sb] { return sb->suffix(); }, [sb](const QString& s) { sb->setSuffix(s); });
    }
    if (auto* tw = qobject_cast<QTabWidget*>(w)) {
        for (int i = 0; i < tw->count(); ++i) {
            tr([tw, i] { return tw->tabText(i); }, [tw, i](const QString& s) { tw->setTabText(i, s); });
            tr([tw, i] { return tw->tabToolTip(i); }, [tw, i](const QString& s) { tw->setTabToolTip(i, s); });
        }
    } else if (auto* tb = qobject_cast<QTabBar*>(w)) {
        // A tab widget's own bar is done through the tab widget.
        if (!qobject_cast<QTabWidget*>(tb->parentWidget())) {
            for (int i = 0; i < tb->count(); ++i) {
                tr([tb, i] { return tb->tabText(i); }, [tb, i](const QString& s) { tb->setTabText(i, s); });
                tr([tb, i] { return tb->tabToolTip(i); }, [tb, i](const QString& s) { tb->setTabToolTip(i, s); });
            }
        }
    }
    if (auto* box = qobject_cast<QToolBox*>(w)) {
        for (int i = 0; i < box->count(); ++i)
            tr([box, i] { return box->itemText(i); }, [box, i](const QString& s) { box->setItemText(i, s); });
    }
    if (auto* cb = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < cb->count(); ++i)
            tr([cb, i] { return cb->itemText(i); }, [cb, i](const QString& s) { cb->setItemText(i, s); });
        // An editable combo's line holds the user's input; it is left alone.
    } else if (auto* lw = qobject_cast<QListWidget*>(w)) {
        // List, tree and table widgets are item views too, so they are tested before the general
        // QAbstractItemView branch, which would try only the headers and miss their items.
        for (int i = 0; i < lw->count(); ++i) {
            QListWidgetItem* it = lw->item(i);
            tr([it] { return it->text(); }, [it](const QString& s) { it->setText(s); });
            tr([it] { return it->toolTip(); }, [it](const QString& s) { it->setToolTip(s); });
        }
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        translateTreeItem(tree->headerItem());
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            translateTreeItem(tree->topLevelItem(i));
    } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
        for (int c = 0; c < table->columnCount(); ++c)
            translateTableItem(table->horizontalHeaderItem(c));
        for (int r = 0; r < table->rowCount(); ++r) {
            translateTableItem(table->verticalHeaderItem(r));
            for (int c = 0; c < table->columnCount(); ++c)
                translateTableItem(table->item(r, c));
        }
    } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        translateModelHeaders(view->model());
    }
    if (auto* fd = qobject_cast<QFileDialog*>(w)) {
        // Works on a copy and writes it back only if at least one filter changed, because
        // setNameFilters replaces the whole list.
        QStringList filters = fd->nameFilters();
        bool changed = false;
        for (QString& f : filters) {
            const QString t = IvTransFilter(f);
            changed |= t != f;
            f = t;
        }
        if (changed)
            fd->setNameFilters(filters);
    }
    // An action added to several widgets, or owned by something under the root, is translated more
    // than once in one IvTrans run. It keeps its first translation as long as that text has no
    // different entry of its own.
    for (QAction* a : w->actions())
        translateAction(a);
}
} // namespace

QString IvTransFilter(const QString& filter)
{
    QStringList parts = filter.split(QStringLiteral(";;"));
    for (QString& part : parts) {
        // An entry for the whole part, patterns included, wins over translating the name alone.
        const QString whole = IvTranslateString(part);
        if (whole != part) {
            part = whole;
            continue;
        }
        // "Текстовые файлы (*.txt)": the name is translated, the patterns kept.
        const qsizetype open = part.lastIndexOf('(');
        // In the example the bracket is at 16: left(16) trimmed gives the name, mid(16) gives
        // "(*.txt)", and one space joins them again. The last bracket is taken, so "Log (old)
        // (*.log)" splits at 10 and keeps "Log (old)" as the name. A part that starts with its
        // only bracket has no name and goes to the other branch.
        if (open > 0 && part.endsWith(')')) {
            const QString name = part.left(open).trimmed();
            part = IvTranslateString(name) + ' ' + part.mid(open);
        } else {
            part = IvTranslateString(part);
        }
    }
    return parts.join(QStringLiteral(";;"));
}

void IvTrans(QWidget* root)
{
    if (!root)
        return;
    translateWidget(root);
    // findChildren searches all depths but leaves out the root, hence the separate call above.
    // Dialogs parented to the root are included.
    const auto widgets = root->findChildren<QWidget*>();
    for (QWidget* w : widgets)
        translateWidget(w);
    // Actions that belong to the window but are not added to any widget.
    const auto actions = root->findChildren<QAction*>();
    for (QAction* a : actions)
        translateAction(a);
}
