#pragma once
// Date texts of HTTP headers ("Date:", "Last-Modified:"): RFC 822/1123, RFC 850 and asctime.
// Both parsers accept any text: bad input gives false or 0, never an exception.
#include "model/mn_DateTime.h"

#include <QString>

/// Reads a date and time from the start of text. On success dt holds it and text keeps what
/// follows the time (such as the zone name, which is not applied). False and dt = 0 otherwise.
bool ParseRFC822Date(QString& text, TDateTime& dt);
/// Reads a header date in any of the three HTTP forms; 0 for an impossible date or time. A
/// missing year or one below 100 (outside the RFC 850 form) is taken as currentYear.
TDateTime ParseHTTPDate(const QString& text, int currentYear);
/// ParseHTTPDate with the current year of the program's clock.
TDateTime ParseHTTPDate(const QString& text);
