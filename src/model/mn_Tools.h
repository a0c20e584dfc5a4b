#pragma once
// Shared routines: fields of "^"-separated records, number texts, versions, lists.
#include <QString>

/// Field n (from 1) of a record separated by sep; "" when absent. Field 1 of a text without a
/// separator is the whole text.
QString Giz(const QString& text, int n, const QString& sep);
/// Giz with the record separator "^".
QString GIP(const QString& text, int n);
