/*
 * Splits text at each LF, dropping a CR right before it, and keeps the pieces in order.
 */
#include "launcher/taskitems.h"

QStringList TaskItems(const QString& text) {
    QStringList pieces;
    if (text.isEmpty()) return pieces;
    qsizetype start = 0;
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', start)) {
        qsizetype end = i;
        if (end > start && text[end - 1] == u'\r') --end;
        pieces << text.mid(start, end - start);
        start = i + 1;
    }
    // The rest after the last LF, which is empty when the text ends with one.
    pieces << text.mid(start);
    return pieces;
}
