// Matching a logged line against a text with %1.. places, whatever was put in them.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

/// A text with %1.. as a pattern: its fixed parts in order, anything between them.
inline QRegularExpression patternOf(const QString& text)
{
    static const QRegularExpression place(QStringLiteral("%[1-9]"));
    QStringList parts;
    for (const QString& part : text.split(place))
        parts << QRegularExpression::escape(part);
    return QRegularExpression(parts.join(QStringLiteral(".*")));
}
