// The server errors card, its groups and rows, and the component log dialog.
#include "ui/infra/infra_errors_card.h"

#include "core/dates.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"
#include "ui/infra/component_log_view.h"
#include "ui/infra/infra_glyphs.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QDialog>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace runparts;

// Groups server errors by where they arose and lets the user open the log of the component behind
// a row. Each pair in this table holds the key the screen state knows a group by and the text of
// its chip; the table's order is the order on the card. The constructor skips groups without
// errors, gives the others a head, and lists rows under the one group the state holds as open.
// Refreshing and toggling are requests to the state, and nothing here redraws the card after them.
// _showComponentLog needs the navigator, which is held weakly.
const std::pair<const char *, const char *> groups[] = {{"dev", "dev"}, {"prod", "prod"}, {"platform", "платформа"}};

// A null colour is passed on to label as it is. Wrapping is switched off so that a piece stays on
// one line in the flow layout; a caller that wants long text broken has to switch it on again.
QLabel *monoLabel(const QString &text, QWidget *parent, const QColor *colour = nullptr)
{
    QLabel *shown = label(text, parent, 11, colour);
    shown->setFont(infraMonoFont(shown->font(), 11));
    shown->setWordWrap(false);
    return shown;
}

} // namespace

InfraErrorsCard::InfraErrorsCard(InfraScreenState *state, QPointer<Navigator> navigator, QWidget *parent)
    : InfraCardFrame(parent), _state(state), _navigator(std::move(navigator))
{
    QPushButton *refresh = iconButton(TrelkIcon::Renew, QStringLiteral("Обновить журнал"), QStringLiteral("infra.errors.refresh"),
                                      [this] { runDetached(_state->errors().reloadErrors(), "server errors refresh"); }, this);
    setHead(QStringLiteral("Ошибки сервера"),
            QStringLiteral("Ответы 5xx стендов и платформы из логов кластера. «До приложения не дошло» — виноват ingress или ворота, "
                           "рядом причина из error-лога nginx; «приложение» — ошибку отдал сам сервис, смотрите его консоль."),
            refresh);
    // Records whether any group had errors, so the "no errors" line appears only when all of them
    // are empty.
    bool any = false;
    for (const auto &[key, text] : groups) {
        // The keys are plain ASCII, so Latin-1 is enough for them; the shown texts contain
        // Cyrillic and need fromUtf8 below.
        const QString group = QLatin1String(key);
        const QList<Json> items = _state->errors().errorsFor(group);
        if (items.isEmpty())
            continue;
        any = true;
        body()->addWidget(_errorsHead(group, QString::fromUtf8(text), this));
        // openErrors holds a single group, so at most one group is unfolded at a time.
        if (_state->errors().openErrors() == group)
            for (const Json &item : items.mid(0, InfraErrors::shownErrorRows))
                body()->addWidget(_errorRow(group, item, this));
    }
    if (!any)
        body()->addWidget(label(QStringLiteral("✓ Ошибок сервера не было — журнал собирается раз в минуту из логов кластера"), this, 13, &green));
}

// The group's key ends up in the object name, as in "infraErrorsHead_prod", which makes the heads
// distinguishable by name.
QWidget *InfraErrorsCard::_errorsHead(const QString &group, const QString &text, QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("infraErrorsHead_") + group);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    QLabel *chip = label(text, line, 12);
    chip->setObjectName(QStringLiteral("infraErrorsChip"));
    chip->setWordWrap(false);
    // An alpha of 40 out of 255, about 16 percent, turns the colour into a pale background behind
    // the text. Production stands out in red.
    QColor tint = group == QLatin1String("prod") ? red : tokens.muted();
    tint.setAlpha(40);
    // The selector names the object name set above; if the two differ, the chip loses its
    // background. The same holds for the badge below.
    chip->setStyleSheet(QStringLiteral("QLabel#infraErrorsChip { background: rgba(%1, %2, %3, %4); border-radius: 6px; padding: 2px 8px; }")
                            .arg(tint.red())
                            .arg(tint.green())
                            .arg(tint.blue())
                            .arg(tint.alpha()));
    layout->addWidget(chip);
    QLabel *total = note(QStringLiteral("ошибок: ") + QString::number(_state->errors().errorTotal(group)), line);
    total->setObjectName(QStringLiteral("infraErrorsTotal"));
    total->setWordWrap(false);
    layout->addWidget(total);
    // The badge is made only for a positive count: 3 unseen errors show as "+3", and 0 shows
    // nothing.
    if (const qint64 unseen = _state->errors().unseen(group); unseen > 0) {
        QLabel *badge = label(QStringLiteral("+") + QString::number(unseen), line, 11);
        badge->setObjectName(QStringLiteral("infraErrorsUnseen"));
        badge->setWordWrap(false);
        badge->setStyleSheet(QStringLiteral("QLabel#infraErrorsUnseen { background: %1; color: white; border-radius: 8px; padding: 0 6px; }").arg(red.name()));
        layout->addWidget(badge);
    }
    layout->addStretch(1);
    // The button's text depends on this, its action does not: both states call toggleErrors with
    // the group.
    const bool open = _state->errors().openErrors() == group;
    layout->addWidget(button(open ? QStringLiteral("скрыть") : QStringLiteral("показать"), QStringLiteral("infra.errors.toggle"),
                             [this, group] { runDetached(_state->errors().toggleErrors(group), "server errors group"); }, line, "text"));
    return line;
}

// The pieces of text sit in a flow layout, so a narrow card breaks them onto more lines, while the
// console button keeps its place at the top right. Pieces whose value is missing are mostly left
// out.
QWidget *InfraErrorsCard::_errorRow(const QString &group, const Json &item, QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    auto *row = new QFrame(parent);
    row->setObjectName(QStringLiteral("infraErrorRow"));
    row->setStyleSheet(QStringLiteral("QFrame#infraErrorRow { background: %1; border-radius: 6px; }").arg(tokens.fill().name()));
    auto *outer = new QHBoxLayout(row);
    outer->setContentsMargins(8, 4, 8, 4);
    outer->setSpacing(8);
    auto *parts = new QWidget(row);
    auto *flow = new FlowLayout(parts, 8);
    const QDateTime at = dates::parseIso(json::scalarText(item, "occurred_at"));
    // The time is converted to the local zone; one that can't be parsed leaves the text empty.
    flow->addWidget(monoLabel(at.isValid() ? at.toLocalTime().toString(dates::dayMonth + QLatin1Char(' ') + dates::clockSeconds) : QString(), parts));
    const bool reached = json::boolean(item, "reached_app");
    // A 502 that never got to the application reads "502 · до приложения не дошло" in red; an
    // error the application gave itself is amber.
    flow->addWidget(monoLabel(json::scalarText(item, "status") + QStringLiteral(" · ")
                                  + (reached ? QStringLiteral("приложение") : QStringLiteral("до приложения не дошло")),
                              parts, reached ? &amber : &red));
    const QString component = json::scalarText(item, "component");
    if (!component.isEmpty())
        flow->addWidget(monoLabel(component, parts, &grey));
    const QString message = json::scalarText(item, "message");
    const QString path = json::scalarText(item, "path");
    // The request path is preferred, and the message fills in when there is none.
    const QString place = path.isEmpty() ? message : path;
    QLabel *where = monoLabel(place, parts);
    // The flow places by the text's width; a long one is cut at 420 px.
    where->setText(where->fontMetrics().elidedText(place, Qt::ElideRight, 420));
    // The tooltip carries the whole message, since the label shows the path or a message that may
    // be cut.
    setPlainToolTip(where, message);
    flow->addWidget(where);
    // For nginx the message is the reason for the failure, so it gets a piece of its own. For
    // other sources it is found in the tooltip.
    if (json::scalarText(item, "source") == QLatin1String("nginx") && !message.isEmpty()) {
        QLabel *cause = monoLabel(message, parts, &red);
        // Undoes monoLabel's setting, as this text is shown in full and may be long.
        cause->setWordWrap(true);
        flow->addWidget(cause);
    }
    outer->addWidget(parts, 1);
    // The group is handed on as an argument of the log dialog along with the component, so a row
    // without a component, or one of the platform group, gets no button.
    if (!component.isEmpty() && group != QLatin1String("platform"))
        outer->addWidget(button(QStringLiteral("консоль"), QStringLiteral("infra.component.log"),
                                [this, group, component] { _showComponentLog(group, component); }, row, "text"),
                         0, Qt::AlignTop);
    // The effect fades the whole row, its button included, to 60 percent; the row owns the effect.
    if (json::boolean(item, "seen")) {
        auto *faded = new QGraphicsOpacityEffect(row);
        faded->setOpacity(0.6);
        row->setGraphicsEffect(faded);
    }
    return row;
}

void InfraErrorsCard::_showComponentLog(const QString &group, const QString &component)
{
    // Leaves before the dialog exists, so no dialog is left without an owner.
    if (!_navigator)
        return;
    QDialog *dialog = componentLogDialog(_state->project().id, group, component);
    // The lambda captures nothing and takes its values as parameters. A coroutine copies its
    // parameters into its own frame, whereas captures live in the lambda object, a temporary that
    // is gone once this statement ends, while the coroutine may still be waiting.
    runDetached([](QPointer<Navigator> navigator, QDialog *shown) -> QCoro::Task<void> {
        // Without a navigator nobody would take the dialog over, so it is deleted here.
        if (!navigator) {
            delete shown;
            co_return;
        }
        auto showing = navigator->showDialog(shown, Telemetry::dialog(QStringLiteral("component-log")));
        co_await std::move(showing);
    }(_navigator, dialog), "component log dialog");
}
