#include "ui/common/snack_bar.h"


#include <QLabel>
#include <QTimer>

void showSnackBar(QWidget *anchor, const QString &text, int ms)
{
    if (!anchor)
        return;
    QWidget *window = anchor->window();
    auto *bar = new QLabel(text, window);
    bar->setObjectName(QStringLiteral("snackBar"));
    bar->setTextFormat(Qt::PlainText);
    bar->setWordWrap(true);
    bar->setMargin(12);
    bar->setStyleSheet(QStringLiteral("QLabel#snackBar { background: #323232; color: white; border-radius: 6px; }"));
    bar->setMaximumWidth(std::min(560, window->width() - 32));
    bar->adjustSize();
    bar->move((window->width() - bar->width()) / 2, window->height() - bar->height() - 24);
    bar->show();
    bar->raise();
    QTimer::singleShot(ms, bar, &QObject::deleteLater);
}
