#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QList>
#include <QString>

// One piece of a link text: plain text (url empty) or a link with its shown text and address.
struct LinkPiece {
    QString text;
    QString url;
    bool operator==(const LinkPiece &) const = default;
};

// Markdown links with web addresses and bare web addresses, in text order.
QList<LinkPiece> splitLinks(const QString &text);
// The text as rich text with its blanks and line breaks kept and its links underlined in the colour.
QString linkTextHtml(const QString &text, const QColor &linkColor);

// A plain text whose links open in the system browser; the text stays selectable.
class LinkText : public QLabel {
    Q_OBJECT
public:
    LinkText(const QString &text, const QFont &style, const QColor &linkColor, QWidget *parent = nullptr);

    void setLinkText(const QString &text);

private:
    void rebuild();

    QString _text;
    QColor _linkColor;
};
