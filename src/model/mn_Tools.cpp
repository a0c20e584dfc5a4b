#include "model/mn_Tools.h"

QString Giz(const QString& text, int n, const QString& sep)
{
    if (n <= 0 || sep.isEmpty())
        return QString();
    qsizetype start = 0;
    for (int i = 1; i < n; ++i) {
        const qsizetype p = text.indexOf(sep, start);
        if (p < 0)
            return QString();
        start = p + sep.size();
    }
    const qsizetype end = text.indexOf(sep, start);
    const QString field = end < 0 ? text.mid(start) : text.mid(start, end - start);
    return field == sep ? QString() : field;
}

QString GIP(const QString& text, int n)
{
    return Giz(text, n, QStringLiteral("^"));
}
