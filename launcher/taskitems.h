#pragma once
// A task file's text taken apart into its items.
#include <QString>
#include <QStringList>

// The pieces between line ends, in file order, nothing trimmed. CR LF ends a piece and
// so does a lone LF (editors on this platform write LF); a lone CR stays inside its
// piece. An empty text gives no piece; a text ending in a line end gives an empty last
// piece.
QStringList TaskItems(const QString& text);
