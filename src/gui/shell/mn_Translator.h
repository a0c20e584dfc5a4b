#pragma once
// Translates a window into the current interface language: every shown text of the window and of
// every widget and action inside it goes through the dictionary (IvTranslateString). Texts with
// no entry stay as they are, so translating twice does no harm.
class QWidget;
class QString;

/// Translates titles, texts, tool tips, status tips, place-holders, tab texts, group titles, list
/// and combo items, tree and table items with their headers, item-model headers, actions and
/// menus, spin-box affixes and file-dialog filters of root and everything inside it.
void IvTrans(QWidget* root);
/// A file-dialog filter ("Текстовые файлы (*.txt);;Все файлы (*)") part by part.
QString IvTransFilter(const QString& filter);
