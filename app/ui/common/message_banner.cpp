/*
 * Builds a word-wrapped, selectable label whose tint, text colour and padding come from one style
 * sheet filled in from the given colour.
 */
#include "ui/common/message_banner.h"

#include "core/trelk_tokens.h"

#include <QColor>
#include <QLabel>
#include <QString>

QLabel *messageBanner(const QString &text, const QColor &colour, QWidget *parent, const char *name)
{
    // `parent` must not be null, because its palette is read below to choose the text colour.
    auto *banner = new QLabel(text, parent);
    banner->setObjectName(QString::fromLatin1(name));
    // Plain text shows markup characters literally, where QLabel's automatic detection could
    // render the message as rich text.
    banner->setTextFormat(Qt::PlainText);
    banner->setWordWrap(true);
    banner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = banner->font();
    font.setPixelSize(13);
    banner->setFont(font);
    // The colour at 8 % behind the text in that colour; no selector, so a renamed banner keeps it.
    banner->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, 20); color: %4; border-radius: 8px; padding: 10px 12px; }")
                              .arg(colour.red())
                              .arg(colour.green())
                              .arg(colour.blue())
                              .arg(TrelkTokens::of(parent->palette()).legible(colour).name()));
    return banner;
}
