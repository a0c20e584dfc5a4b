#pragma once
// The look-up of shown texts for code below the shell: a Russian text the user sees comes back
// in the interface language. The shell installs the dictionary's look-up when it loads the
// dictionary; until then, and in the Russian interface, a text comes back unchanged.
#include <QString>
#include <functional>

/// The installed look-up (empty until the shell loads the dictionary).
std::function<QString(const QString&)>& ShownTextLookup();
/// A shown text in the interface language.
QString TrShown(const QString& text);
