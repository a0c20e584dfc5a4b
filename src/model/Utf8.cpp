/*
 * Runs Qt's stateless UTF-8 decoder, once for the text and once only for its error flag.
 */
#include "model/Utf8.h"

#include <QStringDecoder>

QString Utf8ToWide(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QString();
    // A byte-order mark stays in the text as U+FEFF.
    QStringDecoder decoder(
        QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool IsValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The conversion runs when the result becomes a QString, so hasError() depends on this
    // otherwise unused text.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}
