/*
 * Gives all callers one shared set, constructed on first use.
 */
#include "services/sr_HistoryLinks.h"

THistoryLinks& HistoryLinks()
{
    static THistoryLinks links;
    return links;
}
