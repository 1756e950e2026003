#pragma once

#include "core/json.h"
#include "models.h"

#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class BusyButton;
class OptionTile;

// One open question of the platform's agents: its options, an own answer, answering with or without a
// customer change, asking the customer, or the platform's suggestions when it has no options.
class AgentQuestionCard : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<QCoro::Task<void>()> changed; // after every successful action; awaited
        std::function<void(QString)> answered;     // after a successful answer, with the question id
        std::function<void()> done;                // after an action that settles the question
    };

    AgentQuestionCard(Project project, Json question, Callbacks callbacks, QStringList holds = {}, QWidget *parent = nullptr);

    // A reloaded record of the same question; the selection and the own text stay.
    void setQuestion(Json question);

    QString questionId() const;
    QString selected() const { return _selected; }
    QString action() const { return _action; }
    QList<OptionTile *> tiles() const { return _tiles; }
    QList<QPushButton *> buttons() const { return _buttons; }
    QPlainTextEdit *ownText() const { return _ownText; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    using Work = std::function<QCoro::Task<void>()>;

    QList<Json> _options() const;
    std::optional<Json> _selectedOption() const;
    QString _amendsOfSelection() const;
    bool _withCustomer() const;
    void _build();
    void _rebuildActions();
    void _refreshEnabled();
    QCoro::Task<void> _perform(QString action, Work work, QString success, bool settles);
    void _pick(const QString &label);
    void _suggest();
    void _answer();
    void _answerAndAmend();
    void _askCustomer();
    QCoro::Task<void> _sendAnswer();

    Project _project;
    Json _question;
    Callbacks _callbacks;
    QStringList _holds;
    QString _selected;
    QString _action;
    bool _suggestedOnce = false;

    QVBoxLayout *_top;        // chips, holds, sources, summary, decision
    QWidget *_optionsBox;     // tiles or the suggest button
    QLabel *_amendsNote;
    QPlainTextEdit *_ownText;
    QWidget *_buttonsBox;
    QList<OptionTile *> _tiles;
    QList<QPushButton *> _buttons;
};

// "Спросить заказчика": the text to send to the customer's interview, or nothing when cancelled.
QCoro::Task<std::optional<QString>> showAskCustomerDialog(QWidget *over, QString summary);
