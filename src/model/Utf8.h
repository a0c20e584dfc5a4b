#pragma once
// UTF-8 text from files and the network.
#include <QByteArray>
#include <QString>

/// The UTF-16 text of UTF-8 bytes. Bytes that do not form valid UTF-8 each become U+FFFD;
/// the conversion never fails. An empty input gives an empty text.
QString Utf8ToWide(const QByteArray& bytes);
/// Whether the bytes are valid UTF-8 throughout.
bool IsValidUtf8(const QByteArray& bytes);
