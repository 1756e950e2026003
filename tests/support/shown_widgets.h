#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

// What a screen test looks for among the widgets on show.
namespace testui {

// The top-level dialog on show with that object name; null when none is.
inline QDialog *shownDialog(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible() && dialog->objectName() == name)
            return dialog;
    return nullptr;
}

// The first child of `root` with that object name that shows whenever `root` does; null when none does.
template<typename T>
T *shownChild(QWidget *root, const QString &name)
{
    for (T *found : root->findChildren<T *>(name))
        if (found->isVisibleTo(root))
            return found;
    return nullptr;
}

// The texts of the labels under `root` that show whenever it does, empty ones left out, in tree order.
inline QStringList shownTexts(QWidget *root)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            out << label->text();
    return out;
}

} // namespace testui
