/*
 * Builds the merge request block of the repository panel in one pass inside the constructor, from
 * what RepoPanelState holds at that moment. Nothing here listens for later changes: the panel
 * throws the section away and constructs a new one whenever the state or the fold flag changes.
 * Data flows from the state's open and finished lists into mergeRequestTile, which turns one JSON
 * object into a clickable row. Clicks flow back through the same state object, either to show a
 * request by number or to open a new one.
 */
#include "ui/repo_sync/repo_merge_section.h"

#include "core/json.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/repo_sync/merge_request_dialog.h"
#include "ui/repo_sync/repo_card.h"
#include "ui/repo_sync/repo_panel_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// One request of the list: its number and title, branches, author and the AI's verdict, and its status.
QWidget *mergeRequestTile(RepoPanelState *state, const Json &request, QWidget *parent, const QWidget *panel)
{
    // Icons and colours come from the panel's palette and not the tile's own. They are fixed into
    // the style sheet here, so a theme change needs the tile to be built again.
    const TrelkTokens tokens = TrelkTokens::of(panel->palette());
    const Json *numberField = json::field(request, "number");
    // The number is accepted both as a JSON number and as text, so 17 and "17" both give 17. Text
    // that does not parse gives 0, because toInt falls back to 0.
    const int number = numberField && numberField->is_number() ? numberField->get<int>() : json::string(request, "number").toInt();
    auto *tile = new repocard::TileButton(parent);
    tile->setObjectName(QStringLiteral("repo.merge-request"));
    tile->setProperty("number", number);
    tile->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border-radius: 10px; padding: 0; background: %1; border: 1px solid %2; }"
                                       "QPushButton:hover { border-color: %3; }")
                            .arg(tokens.raised().name(), tokens.border().name(), tokens.accent().name()));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    QLabel *icon = repocard::mark(TrelkIcon::Kanban, 18, tokens.muted(), tile, panel);
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new ElidedLabel(tile);
    title->setFullText(QStringLiteral("!") + QString::number(number) + QLatin1Char(' ') + json::string(request, "title"));
    title->setObjectName(QStringLiteral("repo.merge-request.title"));
    texts->addWidget(title);
    // The verdict sits in a nested "review" object. When it is empty, the subtitle ends after the
    // author, with no dangling separator.
    const QString verdict = json::string(json::object(request, "review"), "verdict");
    auto *subtitle = new ElidedLabel(tile);
    subtitle->setObjectName(QStringLiteral("repo.merge-request.subtitle"));
    setStyleRole(subtitle, "role", QStringLiteral("muted"));
    subtitle->setFullText(json::string(request, "source_branch") + QStringLiteral(" → ") + json::string(request, "target_branch") + QStringLiteral(" · ")
                          + json::string(request, "author") + (verdict.isEmpty() ? QString() : QStringLiteral(" · ИИ: ") + verdictLabel(verdict)));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    const QString status = json::string(request, "status");
    auto *label = repocard::text(mergeStatusLabel(status), tile, 13, false);
    label->setObjectName(QStringLiteral("repo.merge-request.status"));
    QFont bold = label->font();
    bold.setWeight(QFont::DemiBold);
    label->setFont(bold);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.legible(mergeStatusColour(status)).name()));
    row->addWidget(label);
    // The labels lie on top of the button and would otherwise be the widgets under the cursor.
    // Making them transparent to the mouse lets hover and clicks reach the tile. The loop has to
    // stay after the last label is created, since it covers just the children that exist by now.
    for (QLabel *inner : tile->findChildren<QLabel *>())
        inner->setAttribute(Qt::WA_TransparentForMouseEvents);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // The number is bound when the tile is built, so a click opens the request this row shows.
    // With the tile as context object, the connection ends when the tile is deleted.
    QObject::connect(tile, &QPushButton::clicked, tile,
                     Telemetry::on(QStringLiteral("repo.merge-request.open"), repocard::onState(state, &RepoPanelState::showRequest, "merge request", number)));
    return tile;
}

} // namespace

RepoMergeSection::RepoMergeSection(RepoPanelState *state, bool finishedOpen, std::function<void()> onToggleFinished, const QWidget *panel,
                                   QWidget *parent)
    : QWidget(parent)
{
    QWidget *section = this;
    section->setObjectName(QStringLiteral("repo.merge-requests"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);
    auto *heading = new QHBoxLayout;
    auto *title = repocard::text(QStringLiteral("Запросы на слияние"), section, 15, false);
    title->setFont(sectionHeadingFont(title->font()));
    heading->addWidget(title, 1);
    // An empty name means the user has no branch of their own. It hides the button for a new
    // request here and also picks the wording of the empty list below.
    const QString mine = state->myBranch();
    if (!mine.isEmpty()) {
        auto *openNew = repocard::actionButton(QStringLiteral("Открыть запрос на слияние"), QStringLiteral("repo.merge-request.new"),
                                     repocard::onState(state, &RepoPanelState::openRequest, "merge request open"), state->idle(), section, QStringLiteral("tonal"));
        openNew->setObjectName(QStringLiteral("repo.merge-request.new"));
        heading->addWidget(openNew);
    }
    column->addLayout(heading);
    // Both lists are read once, so the empty check, the count on the toggle and the tiles all work
    // from the same data.
    const QList<Json> open = state->openRequests();
    const QList<Json> finished = state->finishedRequests();
    if (open.isEmpty() && finished.isEmpty()) {
        const QString empty = !mine.isEmpty()
                                  ? QStringLiteral("Запросов нет. Работа идёт в ") + mine
                                        + QStringLiteral(" — когда будет готово, откройте запрос, его посмотрит ведущий.")
                                  : QStringLiteral("Запросов нет. Вы работаете прямо в ") + (state->gitea() ? QStringLiteral("local") : QStringLiteral("main"))
                                        + QStringLiteral(" — запросы открывают разработчики из своих веток.");
        auto *none = repocard::muted(empty, section, 13);
        none->setObjectName(QStringLiteral("repo.merge-requests.empty"));
        column->addWidget(none);
    }
    for (const Json &request : open)
        column->addWidget(mergeRequestTile(state, request, section, panel));
    if (!finished.isEmpty()) {
        // The count is the full size of the list, while at most 30 tiles are shown. With 45
        // finished requests the button says 45 and unfolding it gives the first 30. Open requests
        // have no such limit.
        auto *toggle = new QPushButton(QStringLiteral("Закрытые и слитые (") + QString::number(finished.size()) + QStringLiteral(")"), section);
        toggle->setObjectName(QStringLiteral("repo.merge-requests.finished"));
        setStyleRole(toggle, "variant", QStringLiteral("text"));
        toggle->setIcon(trelkIcon(finishedOpen ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::of(panel->palette()).accent(), 18));
        // The section does not keep the fold state: the callback flips a flag in the owner, which
        // builds a new section with the new finishedOpen. The callback is moved away here, so
        // onToggleFinished must not be used after this line.
        QObject::connect(toggle, &QPushButton::clicked, toggle, std::move(onToggleFinished));
        column->addWidget(toggle, 0, Qt::AlignLeft);
        if (finishedOpen)
            for (qsizetype at = 0; at < finished.size() && at < 30; ++at)
                column->addWidget(mergeRequestTile(state, finished.at(at), section, panel));
    }
}
