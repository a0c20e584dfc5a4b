#pragma once
// Every window of the program in the interface language and the user's font: a window made
// after the start translates itself while the interface is English and takes [Main] MainFont at
// MainFontSize; the main window's ChangeMainFont reaches every such window again later.
// Qt's own texts (standard buttons, the font, colour and file dialogs) and the month and day
// names of date fields follow the interface language too.
#include <QFont>

class QWidget;

/// The user's font: MainFont at MainFontSize (at least 6 points).
QFont ProgramMainFont();
/// Sets the user's font on a window and marks it, so that ApplyMainFontToWindows finds it again.
void ApplyMainFont(QWidget* window);
/// A window as it is made: translated in the English interface, in the user's font.
void PrepareWindow(QWidget* window);
/// The user's font again on every open window that took it (after a change of the font).
void ApplyMainFontToWindows();

/// Loads Qt's own translation for the interface language (Russian; English needs none) and
/// makes date fields and calendars name months and days in that language. Numbers keep the
/// program's "." whatever the language. False when Qt's Russian texts are not installed (said in
/// the log once); the program runs on with Qt's English texts.
bool InstallQtLanguage(int lang);
