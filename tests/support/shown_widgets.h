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

// Rejects every top-level dialog on show, so that a test's cleanup leaves none open for the next.
inline void rejectShownDialogs()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
            dialog->reject();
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

enum class Blanks { skip, keep };

// The texts of the widgets of the given kinds under `root` (labels unless told) that show whenever it
// does, optionally only those with that object name: each kind in tree order, the first kind first.
// Empty ones are left out unless `blanks` keeps them, for a test that reads a text by its place.
template<typename First = QLabel, typename... More>
QStringList shownTexts(QWidget *root, const QString &name = {}, Blanks blanks = Blanks::skip)
{
    QStringList out;
    const auto collect = [&]<typename Kind>() {
        for (Kind *widget : root->findChildren<Kind *>(name))
            if (widget->isVisibleTo(root) && (blanks == Blanks::keep || !widget->text().isEmpty()))
                out << widget->text();
    };
    collect.template operator()<First>();
    (collect.template operator()<More>(), ...);
    return out;
}

} // namespace testui
