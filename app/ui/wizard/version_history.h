#pragma once

#include "core/json.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Navigator;
class QLabel;

// The versions of a document, newest first ("doc-history"). True when the user chose to settle the
// newest version's contradictions; the dialog is closed by then.
QCoro::Task<bool> showVersionHistory(Navigator *navigator, QString label, QList<Json> versions);
// The wizard's note dialog ("wizard-note"): the trimmed note, or none when cancelled. With `required`,
// a note of fewer than three characters may not be confirmed.
QCoro::Task<std::optional<QString>> askWizardNote(Navigator *navigator, QString title, QString text, QString confirmLabel, bool required);

// One version: its title and subtitle, and when opened its audit, built the first time it opens.
class VersionTile : public QWidget {
public:
    VersionTile(const Json &version, std::function<void()> onResolve, QWidget *parent);
    static QString titleOf(const Json &version);
    static QString subtitleOf(const Json &version);
    bool expanded() const;
    void setExpanded(bool open);
    // Its height at `width` when open.
    int openHeight(int width);

private:
    void buildBody();

    Json _version;
    std::function<void()> _onResolve;
    QWidget *_head;
    QWidget *_body = nullptr;
};
