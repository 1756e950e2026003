#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Navigator;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// Fetches the commit or push record a change dialog shows.
using ChangeLoader = std::function<QCoro::Task<Json>()>;
// Fetches one file's diff record (base, head, path, old path).
using DiffLoader = std::function<QCoro::Task<Json>(QString, QString, QString, QString)>;

// What a change dialog shows: a commit (its record has "sha") or a push.
struct ChangeDialogParams {
    QString projectId; // the platform project; empty for a commit read from the folder
    ChangeLoader load;
    QString title;
    DiffLoader diffLoader;         // none: the platform's diffs
    std::function<void()> onSwitch; // none: no switch action
};

class ChangeDialogState : public Notifier {
    Q_OBJECT
public:
    explicit ChangeDialogState(ChangeLoader load, QObject *parent = nullptr);
    void start();
    const std::optional<Json> &data() const { return _data; }
    const QString &error() const { return _error; }

private:
    QCoro::Task<void> _load();
    ChangeLoader _loader;
    std::optional<Json> _data;
    QString _error;
};

class FileDiffState : public Notifier {
    Q_OBJECT
public:
    FileDiffState(QString projectId, QString base, QString head, Json change, DiffLoader diffLoader, QObject *parent = nullptr);
    // Opens or closes the file; the first opening fetches its diff, which is then kept.
    void toggle();
    bool open() const { return _open; }
    const std::optional<Json> &data() const { return _data; }
    const QString &error() const { return _error; }
    const Json &change() const { return _change; }

private:
    QCoro::Task<void> _fetch();
    QString _projectId;
    QString _base;
    QString _head;
    Json _change;
    DiffLoader _diffLoader;
    bool _open = false;
    bool _fetching = false;
    std::optional<Json> _data;
    QString _error;
};

// One changed file: a row with its status and counts that unfolds into its diff.
class FileDiff : public QWidget {
    Q_OBJECT
public:
    FileDiff(QString projectId, QString base, QString head, Json change, DiffLoader diffLoader, QWidget *parent = nullptr);
    FileDiffState *state() const { return _state; }

private:
    void refresh();
    FileDiffState *_state;
    QLabel *_arrow;
    QWidget *_area;
    QVBoxLayout *_areaColumn;
    QWidget *_shown = nullptr;
};

// One commit or push in detail: author, time, message, branches and the changed files.
class ChangeDialog : public QDialog {
    Q_OBJECT
public:
    ChangeDialog(ChangeDialogParams params, Navigator *navigator, QSize contentSize, QWidget *parent = nullptr);
    ChangeDialogState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void paintIcons();
    QWidget *body(const Json &data);

    ChangeDialogParams _params;
    QPointer<Navigator> _navigator;
    ChangeDialogState *_state;
    QLabel *_title;
    QStackedWidget *_content;
    QLabel *_error;
    QScrollArea *_scroll;
    QWidget *_switch;
    bool _built = false;
};

// The content area's size for a window of that size: 85 % of its width within 480 … 1100 and 80 % of
// its height within 360 … 900.
QSize changeDialogContentSize(QSize window);

// Opens the dialog (reported as `name`) over the navigator and completes when it closes.
QCoro::Task<void> showChangeDialog(Navigator *navigator, QString name, ChangeDialogParams params);
// A commit of the platform repository.
QCoro::Task<void> showCommit(Navigator *navigator, QString projectId, QString sha, std::function<void()> onSwitch = {});
// A commit read from the local folder.
QCoro::Task<void> showLocalCommit(Navigator *navigator, QString folder, QString sha, std::function<void()> onSwitch);
