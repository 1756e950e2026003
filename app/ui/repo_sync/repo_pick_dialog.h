#pragma once

#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class Navigator;

// A list question of the repository panel: one tile per option; choosing one closes the dialog with
// its index (logged as `action`), "Отмена" or dismissal with nothing.
struct RepoPickOption {
    QString title;
    QString subtitle;
};

struct RepoPickQuestion {
    QString name; // the dialog's name
    QString title;
    QString action;
    QList<RepoPickOption> options;
};

QCoro::Task<std::optional<int>> askRepoPick(Navigator *navigator, RepoPickQuestion question);
