#include "ui/files/large_dialog.h"

#include "ui/common/navigator.h"

#include <QDialog>

QWidget *hostWindow(Navigator *navigator)
{
    return navigator && navigator->stack() ? navigator->stack()->window() : nullptr;
}

void fitLargeDialog(QDialog *dialog, QWidget *host)
{
    if (!host)
        return;
    const QSize window = host->size();
    // Fixed: the navigator fits a dialog to its size hint when it opens it.
    dialog->setFixedSize(qRound(window.width() * 0.95), qRound(window.height() * 0.92));
}
