#pragma once

#include "core/notifier.h"
#include "services/repo_sync/docs_fold.h"

#include <QList>
#include <QMap>
#include <QString>

// The choice of the docs folder's fold: for every differing copy, which stays, keyed by the copy's path.
// Each starts at the other copy when it changed later, else at the docs copy. Of several copies for one
// place, one at most takes it: choosing another for it puts the earlier one beside it.
class DocsFoldDialogState : public Notifier {
    Q_OBJECT
public:
    explicit DocsFoldDialogState(QList<DocsDuplicate> duplicates, QObject *parent = nullptr);

    const QList<DocsDuplicate> &duplicates() const { return _duplicates; }
    const QMap<QString, DocsKeep> &picks() const { return _picks; }
    // The folders beside docs ("Docs", or "Docs, DOCS"), in the order of the copies.
    QString variant() const;
    void pick(const QString &key, DocsKeep keep);
    // The top folder of a path: "Docs" of "Docs/plan.md".
    static QString folderOf(const QString &path);

    // " Б" below 1 KiB, else " КБ" or " МБ" with one decimal.
    static QString sizeText(qint64 bytes);
    // The local time as "05.03.2025 09:07"; "дата неизвестна" without one.
    static QString dateText(const std::optional<QDateTime> &time);

private:
    QList<DocsDuplicate> _duplicates;
    QMap<QString, DocsKeep> _picks;
};
