/*
 * Builds the cards that report where the agent stands: working, failed, or with no question open.
 * Each constructor lays out its widgets once with the changing labels empty, and the card's setter
 * fills them in, so call the setter before showing the card. Later calls change texts and
 * visibility in place, without rebuilding anything. Button callbacks are moved into a
 * Telemetry::on handler under the button's own name, and the connection ends with the card.
 */
#include "ui/interviews/interview_status_cards.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

InterviewThinkingCard::InterviewThinkingCard(QWidget *parent) : InterviewCard(Tint::soft, parent)
{
    setObjectName(QStringLiteral("interview.thinking"));
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    // Aligned to the top, the spinner stays level with the first line when the texts beside it
    // grow taller.
    row->addWidget(new SmallSpinner(this, 16), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _text = plainLabel(QString(), 13, this);
    _text->setObjectName(QStringLiteral("interview.thinking.text"));
    texts->addWidget(_text);
    _model = plainLabel(QString(), 12, this);
    _model->setObjectName(QStringLiteral("interview.thinking.model"));
    setStyleRole(_model, "role", QStringLiteral("muted"));
    texts->addWidget(_model);
    row->addLayout(texts, 1);
    column()->addLayout(row);
}

void InterviewThinkingCard::setTexts(const QString &text, const QString &model)
{
    _text->setText(text);
    QString shown = model;
    // Indexing the first character of an empty string is out of range, so the capital is made only
    // when there is a name: "sonic" is shown as "Sonic", while "" stays empty.
    if (!shown.isEmpty())
        shown[0] = shown[0].toUpper();
    _model->setText(shown);
    // An empty label would still take up a row and its spacing, so it is hidden and comes back
    // once a later call names a model.
    _model->setVisible(!shown.isEmpty());
}

InterviewFailedCard::InterviewFailedCard(std::function<void()> retry, QWidget *parent) : InterviewCard(Tint::danger, parent)
{
    setObjectName(QStringLiteral("interview.failed"));
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(interviewIcon(TrelkIcon::Error, 20, this, TrelkTokens::danger()), 0, Qt::AlignTop);
    _text = plainLabel(QString(), 13, this);
    _text->setObjectName(QStringLiteral("interview.failed.text"));
    row->addWidget(_text, 1);
    column()->addLayout(row);
    QPushButton *again = styledButton(QStringLiteral("Повторить"), QStringLiteral("text"), QStringLiteral("interview.retry"), this);
    connect(again, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("interview.retry"), std::move(retry)));
    column()->addWidget(again, 0, Qt::AlignRight);
}

// The error lands in the middle of a sentence and the literal after it starts with a full stop, so
// pass it without one. An empty error is replaced by a general phrase.
void InterviewFailedCard::setError(const QString &agentError)
{
    _text->setText(QStringLiteral("Агент не смог подготовить вопросы: ") + (agentError.isEmpty() ? QStringLiteral("шаг не выполнен") : agentError)
                   + QStringLiteral(". Повторите, когда причина уйдёт, — или ведите интервью и задавайте вопросы сами: записи и ответы сохранятся."));
}

// Both views, the muted line and the card with the button, are created here and neither is hidden;
// setTopics picks the one to show.
InterviewNoPendingCard::InterviewNoPendingCard(std::function<void()> search, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("interview.no-pending"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _line = plainLabel(QStringLiteral("Открытых вопросов нет — агент дополнит список после новых ответов"), 13, this);
    _line->setContentsMargins(8, 8, 8, 8);
    setStyleRole(_line, "role", QStringLiteral("muted"));
    layout->addWidget(_line);
    _card = new InterviewCard(InterviewCard::Tint::plain, this);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(interviewIcon(TrelkIcon::Help, 20, _card), 0, Qt::AlignTop);
    _text = plainLabel(QString(), 13, _card);
    _text->setObjectName(QStringLiteral("interview.no-pending.text"));
    row->addWidget(_text, 1);
    _card->column()->addLayout(row);
    _find = styledButton(QStringLiteral("Поискать вопросы"), QStringLiteral("text"), QStringLiteral("interview.find-questions"), _card);
    QPushButton *find = _find;
    connect(find, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("interview.find-questions"), std::move(search)));
    _card->column()->addWidget(find, 0, Qt::AlignRight);
    layout->addWidget(_card);
}

// The card needs open topics and `ready` false. With topics "A" and "B" it lists "A, B"; with
// `ready` true, or with no topics, the plain line takes its place.
void InterviewNoPendingCard::setTopics(const QStringList &openTopics, bool ready)
{
    const bool plain = openTopics.isEmpty() || ready;
    // The icon's colour is read from the palette at this moment, so another call is what brings it
    // up to date after a theme change.
    _find->setIcon(trelkIcon(TrelkIcon::Search, TrelkTokens::of(palette()).accent(), 18));
    _line->setVisible(plain);
    _card->setVisible(!plain);
    _text->setText(QStringLiteral("Открытых вопросов нет, но не закрыты темы: ") + openTopics.join(QStringLiteral(", "))
                   + QStringLiteral(". Агент поищет, о чём ещё спросить, — или закроет тему тем, что уже сказано."));
}
