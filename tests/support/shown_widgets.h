#pragma once

#include <QApplication>
#include <QDialog>
#include <QString>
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

} // namespace testui
