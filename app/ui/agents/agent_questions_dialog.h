#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QDialog>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class AgentQuestionCard;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The working data of the agent questions dialog: the questions in their order, the one shown and
// those closed here.
class AgentQuestionsState : public Notifier {
    Q_OBJECT
public:
    AgentQuestionsState(Project project, QList<Json> questions);

    const QList<Json> &items() const { return _items; }
    int index() const { return _index; }
    const Json *current() const;
    bool closed(const Json &item) const;
    int closedCount() const { return int(_closed.size()); }
    QString position() const;

    // Fresh records replace the items of the same id; a failure changes nothing.
    QCoro::Task<void> reload();
    // The current one is closed: true when another is left to show, false when all are closed.
    bool next();
    void previous();
    void following();

    static QString idOf(const Json &item);

private:
    Project _project;
    QList<Json> _items;
    int _index = 0;
    QSet<QString> _closed;
};

// Walks through the open agent questions one at a time; closes by itself after the last one.
class AgentQuestionsDialog : public QDialog {
    Q_OBJECT
public:
    AgentQuestionsDialog(Project project, QList<Json> questions, QString title, std::function<void(QString)> answered,
                         QHash<QString, QStringList> holds, QWidget *parent = nullptr);

    AgentQuestionsState *state() const { return _state; }
    AgentQuestionCard *card() const { return _card; }

private:
    void _buildEmpty(const QString &title);
    void _show();

    Project _project;
    std::function<void(QString)> _answered;
    QHash<QString, QStringList> _holds;
    AgentQuestionsState *_state;
    QLabel *_position = nullptr;
    QPushButton *_previous = nullptr;
    QPushButton *_next = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_body = nullptr;
    AgentQuestionCard *_card = nullptr;
    QString _shownId;
};

// Completes with the number of questions closed in the dialog; 0 when it was dismissed.
QCoro::Task<int> showAgentQuestionsDialog(std::function<void(QString)> answered, Project project, QList<Json> questions,
                                          QString title, QHash<QString, QStringList> holds = {});
