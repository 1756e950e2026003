#include "ui/critic/critic_card.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/icons.h"
#include "ui/local_run/run_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

QString CriticCard::nextLabel(const QString &action, const QString &name)
{
    if (action == QLatin1String("review"))
        return QStringLiteral("Проверить ") + name;
    if (action == QLatin1String("check"))
        return QStringLiteral("Перепроверить исправленное");
    if (action == QLatin1String("proposal"))
        return QStringLiteral("Открыть предложение правок");
    if (action == QLatin1String("decide"))
        return QStringLiteral("Разобрать замечания");
    return {};
}

QString CriticCard::stateLine(const CriticSummary &summary, const QString &name)
{
    if (summary.working())
        return QStringLiteral("Критик проверяет ") + name + QStringLiteral("…");
    if (summary.failed)
        return QStringLiteral("Проверка не завершилась — её можно запустить снова.");
    if (summary.next == QLatin1String("review"))
        return QStringLiteral("Критик ещё не проверял ") + name + QLatin1Char('.');
    if (summary.next == QLatin1String("none"))
        return QStringLiteral("Открытых замечаний критика нет.");
    if (summary.next == QLatin1String("proposal"))
        return QStringLiteral("Критик предлагает правки.");
    return QStringLiteral("У критика есть замечания.");
}

CriticCard::CriticCard(CriticSummary summary, QString name, bool busy, QString error, Calls calls, QWidget *parent)
    : QFrame(parent), _calls(std::move(calls))
{
    setObjectName(QStringLiteral("critic.card"));
    setCursor(_calls.open ? Qt::PointingHandCursor : Qt::ArrowCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(runparts::iconLabel(TrelkIcon::Psychology, runparts::blue, this), 0, Qt::AlignTop);
    QLabel *state = runparts::label(stateLine(summary, name), this, 13, nullptr, true);
    state->setObjectName(QStringLiteral("critic.card.state"));
    head->addWidget(state, 1);
    column->addLayout(head);
    if (!summary.hint.isEmpty()) {
        QLabel *hint = runparts::note(summary.hint, this);
        hint->setObjectName(QStringLiteral("critic.card.hint"));
        column->addWidget(hint);
    }
    if (!error.isEmpty()) {
        _error = runparts::label(error, this, 12);
        _error->setObjectName(QStringLiteral("critic.card.error"));
        _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        _colourError();
        column->addWidget(_error);
    }
    QList<QPushButton *> buttons;
    const QString label = nextLabel(summary.next, name);
    if (!label.isEmpty()) {
        const QString action = summary.next;
        std::function<void()> onNext;
        if (_calls.next && !busy)
            onNext = [this, action] { _calls.next(action); };
        const bool nextOn = bool(onNext);
        _next = runparts::button(label, _calls.action + QLatin1Char('.') + action, std::move(onNext), nextOn, this, "tonal");
        _next->setObjectName(QStringLiteral("critic.card.next"));
        if (busy)
            runparts::spinIcon(_next, TrelkTokens::of(palette()).legible(runparts::blue));
        buttons << _next;
    }
    if (summary.canEdit.value_or(true) && !summary.reviewId.isEmpty() && !summary.working()) {
        std::function<void()> onFull;
        if (_calls.fullReview && !busy)
            onFull = _calls.fullReview;
        const bool fullOn = bool(onFull);
        _full = runparts::button(QStringLiteral("Полная проверка заново"), _calls.action + QStringLiteral(".full-review"), std::move(onFull),
                                 fullOn, this, "text");
        _full->setObjectName(QStringLiteral("critic.card.full"));
        buttons << _full;
    }
    if (!buttons.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        for (QPushButton *button : buttons)
            row->addWidget(button);
        row->addStretch(1);
        column->addLayout(row);
    }
}

void CriticCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && _calls.open && rect().contains(event->position().toPoint()))
        Telemetry::on(_calls.action + QStringLiteral(".open"), _calls.open)();
}

void CriticCard::_colourError()
{
    if (_error)
        _error->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(palette()).dangerText().name()));
}

void CriticCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _colourError();
}

void CriticCard::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = runparts::blue;
    fill.setAlphaF(0.08);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    painter.setPen(QPen(tokens.border(), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

QCoro::Task<bool> confirmCriticFullReview(Navigator *navigator, QString name)
{
    return showConfirmDialog(navigator, QStringLiteral("critic-full-review"), QStringLiteral("Проверить ") + name + QStringLiteral(" заново?"),
                             QStringLiteral("Критик проверит ") + name
                                 + QStringLiteral(" с нуля, как в первый раз: прежние замечания сменятся результатом новой проверки."),
                             QStringLiteral("Проверить заново"));
}
