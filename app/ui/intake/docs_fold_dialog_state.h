#pragma once

#include "core/notifier.h"
#include "services/repo_sync/docs_fold.h"

#include <QList>
#include <QMap>
#include <QString>

// The choice of the docs folder's fold: for every file in both folders, which copy stays. Each starts
// at the other copy when it changed later, else at the docs copy.
class DocsFoldDialogState : public Notifier {
    Q_OBJECT
public:
    explicit DocsFoldDialogState(QList<DocsDuplicate> duplicates, QObject *parent = nullptr);

    const QList<DocsDuplicate> &duplicates() const { return _duplicates; }
    const QMap<QString, DocsKeep> &picks() const { return _picks; }
    // The folder beside docs ("Docs"), from the first duplicate's other copy.
    QString variant() const;
    void pick(const QString &path, DocsKeep keep);

    // " Б" below 1 KiB, else " КБ" or " МБ" with one decimal.
    static QString sizeText(qint64 bytes);
    // The local time as "05.03.2025 09:07"; "дата неизвестна" without one.
    static QString dateText(const std::optional<QDateTime> &time);

private:
    QList<DocsDuplicate> _duplicates;
    QMap<QString, DocsKeep> _picks;
};
