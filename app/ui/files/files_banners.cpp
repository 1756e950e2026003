/*
 * Builds the tinted banners for the files view as plain widgets that the caller places and
 * removes. The materials banner goes in two steps: one function turns the JSON status into text,
 * button label and a working flag, or into nothing, and a second one draws that result, so the
 * choice of words needs no widgets. The banner of updated documents is drawn straight from its
 * list of changes. Neither keeps state: a new status needs a new banner, and what a button does is
 * left to the callbacks passed in.
 */
#include "ui/files/files_banners.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/plain_label.h"
#include "ui/local_run/run_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The name serves as the style sheet's id selector, so the tint and the rounded corners stay on
// the box and do not spread to the widgets inside it. The accent is read from the parent's palette
// once, so parent must not be null, and a later palette change does not recolour a box already
// built.
QWidget *tintedBox(const QString &name, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    const QColor accent = TrelkTokens::of(parent->palette()).accent();
    box->setStyleSheet(QStringLiteral("QWidget#%1 { background: rgba(%2, %3, %4, 20); border-radius: 8px; }")
                           .arg(name)
                           .arg(accent.red())
                           .arg(accent.green())
                           .arg(accent.blue()));
    return box;
}

} // namespace

// Checks run in order of priority: a run in progress wins over a finished one, and both win over
// the count of pending materials. With pending 3 and state "ready" the text asks for a decision
// and does not mention the 3; with pending 0 and state "applying" the banner still shows.
std::optional<MaterialsBannerText> materialsBannerText(const std::optional<Json> &materials)
{
    if (!materials)
        return std::nullopt;
    const qint64 pending = json::integer(*materials, "pending");
    const Json run = json::object(*materials, "run");
    const QString state = json::string(run, "state");
    const bool working = state == QLatin1String("analyzing") || state == QLatin1String("applying");
    const bool ready = state == QLatin1String("ready");
    // Any state other than the three named above counts as no run, so only pending materials can
    // then bring up the banner.
    if (pending == 0 && !working && !ready)
        return std::nullopt;
    if (working) {
        // The progress text is optional; the colon is added only together with it.
        const QString progress = json::string(run, "progress");
        return MaterialsBannerText{QStringLiteral("📚 Разбор материалов") + (progress.isEmpty() ? QString() : QStringLiteral(": ") + progress),
                                   QStringLiteral("Открыть"), true};
    }
    if (ready)
        return MaterialsBannerText{QStringLiteral("📚 Материалы разобраны — решение за вами: что в архив, какие правки внести"),
                                   QStringLiteral("Решить"), false};
    return MaterialsBannerText{QStringLiteral("📚 Новые материалы: ") + QString::number(pending) +
                                   QStringLiteral(" — модель читает их целиком при каждом шаге. Разбор оставит выжимку, предложит правки "
                                                  "основных документов, исходники уберёт в архив"),
                               QStringLiteral("Разобрать"), false};
}

// The open callback is moved into the single button, whatever that button says: the same action
// serves opening, deciding and starting.
QWidget *materialsBanner(const std::optional<Json> &materials, std::function<void()> open, QWidget *parent)
{
    const std::optional<MaterialsBannerText> said = materialsBannerText(materials);
    if (!said)
        return nullptr;
    QWidget *box = tintedBox(QStringLiteral("materialsBanner"), parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    if (said->working)
        row->addWidget(runparts::spinner(box), 0, Qt::AlignVCenter);
    QLabel *text = plainLabel(said->text, 13, box);
    text->setObjectName(QStringLiteral("materialsBanner.text"));
    row->addWidget(text, 1);
    QPushButton *button = runparts::button(said->button, QStringLiteral("files.materials"), std::move(open), box, "tonal");
    button->setObjectName(QStringLiteral("materialsBanner.open"));
    row->addWidget(button, 0, Qt::AlignVCenter);
    return box;
}

// An empty list still gives a box, with a count of 0, so the caller decides whether to show it.
// Pressing "Скрыть" only runs the callback; the box does not hide itself.
QWidget *updatedBanner(const QList<DocChange> &changes, std::function<void()> hide, std::function<void(DocChange)> showChanges, QWidget *parent)
{
    QWidget *box = tintedBox(QStringLiteral("updatedBanner"), parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
    auto *head = new QHBoxLayout;
    QLabel *title = plainLabel(QStringLiteral("📑 Документы обновлены: <b>%1</b>").arg(changes.size()), 13, box, false);
    title->setObjectName(QStringLiteral("updatedBanner.title"));
    // Needed for the bold tags around the count. Only a number is put into the markup, so nothing
    // has to be escaped.
    title->setTextFormat(Qt::RichText);
    head->addWidget(title, 1);
    QPushButton *hiding = runparts::button(QStringLiteral("Скрыть"), QStringLiteral("files.updated.hide"), std::move(hide), box, "text");
    hiding->setObjectName(QStringLiteral("files.updated.hide"));
    head->addWidget(hiding);
    column->addLayout(head);
    for (const DocChange &change : changes) {
        auto *row = new QHBoxLayout;
        // A fromVersion of 0 or less means there was no earlier version: 2 and 3 give "v2 → v3", 0
        // and 1 give "новый".
        const QString versions = change.fromVersion > 0
                                     ? QStringLiteral("v") + QString::number(change.fromVersion) + QStringLiteral(" → v") + QString::number(change.toVersion)
                                     : QStringLiteral("новый");
        QLabel *line = plainLabel(change.title + QStringLiteral(" — ") + versions, 13, box);
        line->setObjectName(QStringLiteral("updatedBanner.entry"));
        row->addWidget(line, 1);
        // Changes can be shown only against an earlier version, for a document with an id, and
        // when the caller gave a handler. The lambda copies both the handler and the change, since
        // it runs long after the loop and the list may be gone.
        if (change.fromVersion > 0 && !change.docId.isEmpty() && showChanges) {
            QPushButton *what = runparts::button(QStringLiteral("Что поменялось"), QStringLiteral("files.updated.changes"),
                                                 [showChanges, change] { showChanges(change); }, box, "text");
            what->setObjectName(QStringLiteral("files.updated.changes"));
            row->addWidget(what);
        }
        column->addLayout(row);
    }
    return box;
}
