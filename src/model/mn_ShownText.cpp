/*
 * Routes each shown text through one replaceable look-up, a function-local static built on first
 * use.
 */
#include "model/mn_ShownText.h"

std::function<QString(const QString&)>& ShownTextLookup()
{
    static std::function<QString(const QString&)> lookup;
    return lookup;
}

QString TrShown(const QString& text)
{
    const auto& lookup = ShownTextLookup();
    return lookup ? lookup(text) : text;
}
