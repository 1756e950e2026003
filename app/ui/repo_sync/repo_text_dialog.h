#pragma once

#include <QString>

#include <functional>

#include <optional>

#include <qcoro/qcorotask.h>

class Navigator;

// A one-field question of the repository panel: the field is focused; the yes button and Enter
// close it with the text (both logged as `action`), "Отмена" with nothing; a text that `refusal`
// refuses keeps the dialog open with the reason under the field.
struct RepoTextQuestion {
    QString name;   // the dialog's name
    QString title;
    QString label;  // above the field; may be empty
    QString hint;   // placeholder
    QString prefix; // shown before the input; may be empty
    QString note;   // grey line under the field; may be empty
    QString initial;
    QString yes;
    QString action;
    int width = 440;
    // The text under the field when the typed text cannot be taken; empty lets the dialog close.
    std::function<QString(const QString &typed)> refusal;
};

QCoro::Task<std::optional<QString>> askRepoText(Navigator *navigator, RepoTextQuestion question);
