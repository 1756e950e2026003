/*
 * Keeps one card per pending continuation, taken from AgentResume for a single chat or for the
 * whole project. A change in AgentResume or in the settings runs _refresh(), which compares the
 * wanted list with the rows on screen and either rewrites the titles or rebuilds all cards. _rows
 * and _closeButtons hold raw pointers into those cards and must be renewed together with them.
 */
#include "ui/agents/agent_continuation_card.h"

#include "core/app_settings.h"
#include "core/trelk_tokens.h"
#include "ui/agents/agent_card_parts.h"
#include "ui/common/app_style.h"
#include "ui/common/plain_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

AgentContinuationCard::AgentContinuationCard(QString project, std::optional<QString> chat, QString lane, QWidget *parent)
    : QWidget(parent)
    , _project(std::move(project))
    , _chat(std::move(chat))
    , _lane(std::move(lane))
{
    _stack = new QVBoxLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _stack->setSpacing(6);
    connect(&AgentResume::instance(), &Notifier::changed, this, &AgentContinuationCard::_refresh);
    if (AppSettings *settings = AppSettings::instance())
        connect(settings, &Notifier::changed, this, &AgentContinuationCard::_refresh);
    _refresh();
}

QList<ContinuationPtr> AgentContinuationCard::shown() const
{
    QList<ContinuationPtr> out;
    for (const Row &row : _rows)
        out << row.continuation;
    return out;
}

// A paused project replaces the countdown with a waiting text, which is why the card also listens
// to the settings.
QString AgentContinuationCard::_titleOf(const ContinuationPtr &continuation) const
{
    const AppSettings *settings = AppSettings::instance();
    if (settings && settings->developmentPaused(_project))
        return QStringLiteral("Автопродолжение ждёт снятия паузы.");
    return continuation->countdown(AgentResume::instance().now());
}

void AgentContinuationCard::_refresh()
{
    AgentResume &resume = AgentResume::instance();
    QList<ContinuationPtr> list;
    if (_chat) {
        // A chat has at most one continuation here, so the list holds one entry or none.
        if (ContinuationPtr one = resume.forChat(_project, _lane, *_chat))
            list << one;
    } else {
        for (const ContinuationPtr &continuation : resume.forProject(_project))
            if (continuation->express())
                list << continuation;
    }

    // Every second only the countdowns change; the cards are made again only when the list does.
    if (list == shown()) {
        for (const Row &row : std::as_const(_rows))
            row.title->setText(_titleOf(row.continuation));
        // On a first run with nothing pending both lists are empty, so the widget is hidden here
        // and not by the code at the end.
        setVisible(!_rows.isEmpty());
        return;
    }
    for (const Row &row : std::as_const(_rows))
        delete row.card;
    // The pointers in both lists died with the cards; changeEvent() and shown() read these lists,
    // so neither may keep an old entry.
    _rows.clear();
    _closeButtons.clear();
    for (const ContinuationPtr &continuation : list) {
        auto *card = new AgentCardFrame(AgentCardFrame::Tone::plain, this);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 8, 6, 8);
        row->setSpacing(10);
        row->addWidget(new CardIcon(TrelkIcon::Clock, CardIcon::Colour::accent, 20, card), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *title = new QLabel(card);
        title->setObjectName(QStringLiteral("continuationTitle"));
        title->setWordWrap(true);
        title->setTextFormat(Qt::PlainText);
        title->setText(_titleOf(continuation));
        texts->addWidget(title);
        // The lane is named just in the project-wide mode, where cards of different lanes can
        // stand together; an empty lane means the main agent.
        if (!_chat) {
            auto *subtitle = new QLabel(continuation->lane.isEmpty() ? QStringLiteral("Главный агент")
                                                                     : QStringLiteral("Дорожка • ") + continuation->lane,
                                        card);
            subtitle->setObjectName(QStringLiteral("continuationSubtitle"));
            subtitle->setTextFormat(Qt::PlainText);
            setStyleRole(subtitle, "role", QStringLiteral("muted"));
            texts->addWidget(subtitle);
        }
        row->addLayout(texts, 1);
        auto *close = new QToolButton(card);
        close->setObjectName(QStringLiteral("continuationCancel"));
        setPlainToolTip(close, QStringLiteral("Отменить автопродолжение"));
        close->setAccessibleName(close->toolTip());
        close->setIcon(trelkIcon(TrelkIcon::Close, TrelkTokens::of(palette()).muted(), 16));
        // Kept so that changeEvent() can give the button a new icon.
        _closeButtons << close;
        close->setIconSize(QSize(16, 16));
        // The one control of these cards that reports nothing to telemetry.
        connect(close, &QToolButton::clicked, this, [continuation] { AgentResume::instance().cancel(continuation); });
        row->addWidget(close, 0, Qt::AlignVCenter);
        _stack->addWidget(card);
        // Rows are added in list order, so the next _refresh() finds shown() equal to an unchanged
        // list and keeps the cards.
        _rows << Row{continuation, card, title};
    }
    setVisible(!_rows.isEmpty());
}

void AgentContinuationCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The close icon is made with a fixed colour, so unlike the painted frame and clock it has to
    // be made again for a new palette.
    if (event->type() == QEvent::PaletteChange)
        for (QToolButton *close : std::as_const(_closeButtons))
            close->setIcon(trelkIcon(TrelkIcon::Close, TrelkTokens::of(palette()).muted(), 16));
}
