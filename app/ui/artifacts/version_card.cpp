/*
 * Builds the card of one version from its JSON: the constructor lays out the header, then lets one
 * method per part append its widgets to the same column, or nothing when the version has no data
 * for an optional part. Open sections and the idle flag are read from the shared screen state
 * while building, so the card shows the state of that moment. Clicks go back to that state, which
 * runs the operation; handlers hold it through a guarded pointer and carry their own copy of the
 * data they need.
 */
#include "ui/artifacts/version_card.h"

#include "core/trelk_tokens.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "services/express/express_run.h"
#include "services/local_run/version_launch_session.h"
#include "services/local_run/version_runs.h"
#include "ui/artifacts/artifact_row.h"
#include "ui/artifacts/artifact_texts.h"
#include "ui/artifacts/artifact_widgets.h"
#include "ui/artifacts/artifacts_screen_state.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/flow_layout.h"
#include "ui/common/markdown_view.h"
#include "ui/common/plain_label.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/product_run/product_run_panel.h"
#include "ui/version_launch/version_launch_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace artifactwidgets;

namespace {

// A document of the version's snapshot: the whole row opens it.
class SnapshotRow : public QWidget {
public:
    SnapshotRow(std::function<void()> onOpen, QWidget *parent) : QWidget(parent), _onOpen(std::move(onOpen))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QWidget::mouseReleaseEvent(event);
        // Letting go of the button outside the row cancels the click, as with an ordinary button;
        // other mouse buttons do nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onOpen)
            _onOpen();
    }

private:
    std::function<void()> _onOpen;
};

} // namespace

// The id and the label are read from the member, because the parameter has already been moved
// from. Members are initialized in the order of their declaration, so `_version` has to be
// declared before both of them.
VersionCard::VersionCard(ArtifactsScreenState *state, Json version, QWidget *parent)
    : QFrame(parent), _state(state), _version(std::move(version)), _id(json::string(_version, "id")),
      _label(json::string(_version, "label"))
{
    setObjectName(QStringLiteral("versionCard"));
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // The selector names this object, so the border and background stay on the card; a plain
    // QFrame rule would also reach its labels, since QLabel is a QFrame.
    setStyleSheet(QStringLiteral("QFrame#versionCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(tokens.raised().name(), tokens.border().name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    // A label of any length keeps the card as wide as the page: the label and the line beside it stay
    // one line each, both cut (the whole text in the tool tip) and neither narrower than a readable start.
    constexpr int readable = 200;
    auto *label = new ElidedLabel(this);
    label->setObjectName(QStringLiteral("versionLabel"));
    label->setFont(sizedFont(font(), 16, QFont::DemiBold));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setFullText(_label);
    // Measured after the font and the text are set, as both decide the hint. A label that wants 80
    // pixels gets a minimum of 80 and is never cut; one that wants 500 gets 200 and may shrink
    // down to that.
    label->setMinimumWidth(std::min(label->sizeHint().width(), readable));
    header->addWidget(label, 0, Qt::AlignBaseline);
    auto *line = new ElidedLabel(this);
    line->setObjectName(QStringLiteral("versionLine"));
    line->setFont(sizedFont(font(), 12));
    line->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.muted().name()));
    line->setFullText(artifacttexts::versionLine(_version));
    line->setMinimumWidth(std::min(line->sizeHint().width(), readable));
    header->addWidget(line, 1, Qt::AlignBaseline);
    column->addLayout(header);

    _addLocalRun(column);
    _addReport(column);
    _addActions(column);
    _addDocs(column);
    _addPreview(column);
    _addBuild(column);
    _addFiles(column);
}

// Adds a toggle with an optional subtitle and returns the layout for the section's content, or
// null while it is closed. Callers must check for null and build no content then. The key holds
// the version's id, so each version opens and closes separately and a new card for the same
// version finds its section as it was left.
QVBoxLayout *VersionCard::_section(QVBoxLayout *column, const QString &key, const QString &title, const QString &subtitle)
{
    const bool open = _state->sectionOpen(key);
    const QPointer<ArtifactsScreenState> guard = _state;
    auto *toggle = new QPushButton(this);
    toggle->setObjectName(key);
    setStyleRole(toggle, "variant", QStringLiteral("text"));
    toggle->setIcon(trelkIcon(open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::of(palette()).muted(), 18));
    toggle->setText(title);
    toggle->setCheckable(true);
    toggle->setChecked(open);
    // The click stores the opposite of the value read at build time and adds or removes no content
    // here; the new state shows on a card built afterwards.
    connect(toggle, &QPushButton::clicked, this, [guard, key, open] {
        if (guard)
            guard->setSectionOpen(key, !open);
    });
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(toggle);
    if (!subtitle.isEmpty()) {
        QLabel *sub = muted(subtitle, this);
        sub->setObjectName(key + QStringLiteral(".subtitle"));
        head->addWidget(sub, 1);
    } else {
        head->addStretch(1);
    }
    column->addLayout(head);
    if (!open)
        return nullptr;
    auto *body = new QVBoxLayout;
    body->setContentsMargins(4, 0, 0, 0);
    column->addLayout(body);
    return body;
}

// Adds the launch panel when there is something to launch: a tag, a commit or a ready express
// build. Any one of them is enough, so a version with a ready build but no tag and no commit still
// gets the panel.
void VersionCard::_addLocalRun(QVBoxLayout *column)
{
    const QString tag = json::string(_version, "git_tag");
    const QString sha = json::string(_version, "commit_sha");
    const bool ready = json::string(_version, "express_state") == QLatin1String("ready");
    if (tag.isEmpty() && sha.isEmpty() && !ready)
        return;
    VersionLaunchSession *session = VersionRuns::session(_state->project(), _label);
    const VersionLaunchTarget target = VersionLaunchTarget::express(json::string(_version, "express_build_device"),
                                                                    json::string(_version, "express_build_sha"), ready, sha, tag);
    // A held port of the project folder's run goes to the build agent, which owns that folder's ports.
    ProductRunPanelState::MoveToFreePort move;
    // Set only for a workspace target; otherwise the panel receives an empty function. The lambda
    // keeps its own copy of the project, so it does not depend on the card or the screen state
    // living on.
    if (target.workspace)
        move = [project = _state->project()](QString name) { return ExpressRun::of(project)->ports().moveToFreePort(name, &ExpressBuildRegistry::of(project)); };
    auto *panel = new VersionLaunchPanel(session, target, QStringLiteral("Запустить версию на этом компьютере"), move, {}, this);
    panel->setObjectName(QStringLiteral("versionLaunch"));
    column->addWidget(panel);
}

void VersionCard::_addReport(QVBoxLayout *column)
{
    // A report of nothing but spaces and line breaks counts as absent; any other is shown
    // untrimmed, as leading spaces can matter in Markdown.
    const QString report = json::string(_version, "build_report_md");
    if (report.trimmed().isEmpty())
        return;
    const QString subtitle = json::boolean(_version, "build_report_fixed") ? QStringLiteral("Зафиксирован вместе с версией")
                                                                           : QStringLiteral("Сохранится при фиксации версии");
    if (QVBoxLayout *body = _section(column, QStringLiteral("version-report-") + _id, QStringLiteral("Отчёт о сборке"), subtitle))
        body->addWidget(new BuildReportMarkdown(report, this));
}

// Fills the collapsible block of version operations. What a button needs from the version decides
// whether it is there at all; whether the screen is idle decides whether it can be used now. The
// section's subtitle reports a running build even while the block is closed.
void VersionCard::_addActions(QVBoxLayout *column)
{
    const Json build = json::object(_version, "build");
    const QString buildState = json::string(build, "state");
    // A queued build already counts as building, so a second one can't be started from here while
    // the first waits.
    const bool building = buildState == QLatin1String("queued") || buildState == QLatin1String("running");
    const bool hasImages = !json::object(build, "images").empty();
    const bool previewEmpty = json::object(build, "preview").empty();
    const QString tag = json::string(_version, "git_tag");
    const QString sha = json::string(_version, "commit_sha");
    QVBoxLayout *body = _section(column, QStringLiteral("version-operations-") + _id, QStringLiteral("Другие действия с версией"),
                                 building ? QStringLiteral("Собираются установщики и образы…") : QString());
    if (!body)
        return;
    auto *holder = new QWidget(this);
    auto *flow = new FlowLayout(holder, 8);
    const QPointer<ArtifactsScreenState> guard = _state;
    const bool idle = _state->idle();
    const Json version = _version;
    const QColor accent = TrelkTokens::of(palette()).legible(runparts::blue);
    // Turns a member function of the state into a click handler. The version is captured by value,
    // and the guard is checked at click time, since the state may be gone by then; `start`
    // launches the task without the handler waiting for it.
    const auto run = [guard, version](QCoro::Task<void> (ArtifactsScreenState::*action)(Json)) -> std::function<void()> {
        return [guard, version, action] {
            if (guard)
                start((guard.data()->*action)(version));
        };
    };
    // An unavailable action gets an empty function in place of a handler. The key ties the
    // button's spinner to one action on this one version, such as "tag:" plus the id; an empty key
    // means no spinner.
    const auto add = [&](const QString &title, const QString &action, bool enabled, QCoro::Task<void> (ArtifactsScreenState::*what)(Json),
                         const QString &key, TrelkIcon icon, const char *variant = nullptr) {
        QPushButton *pushed = actionButton(title, action, enabled ? run(what) : std::function<void()>(), holder, variant);
        pushed->setObjectName(action);
        if (!key.isEmpty())
            spin(pushed, *_state, key, icon, accent);
        flow->addWidget(pushed);
        return pushed;
    };
    if (tag.isEmpty())
        add(QStringLiteral("Поставить метку"), QStringLiteral("artifacts.version.tag"), idle, &ArtifactsScreenState::tag,
            QStringLiteral("tag:") + _id, TrelkIcon::Commit);
    QPushButton *buildButton = add(building ? QStringLiteral("Собирается…") : QStringLiteral("Собрать установщики и образы"),
                                   QStringLiteral("artifacts.version.build"), idle && !building, &ArtifactsScreenState::build,
                                   QStringLiteral("build:") + _id, TrelkIcon::Rocket);
    // This follows the build state in the version's data, not the busy key: the build can go on
    // after the action that requested it has ended and the screen is idle again.
    if (building)
        runparts::spinIcon(buildButton, accent);
    add(QStringLiteral("Добавить файл"), QStringLiteral("artifacts.file.upload"), idle, &ArtifactsScreenState::upload,
        QStringLiteral("upload:") + _id, TrelkIcon::Upload);
    add(QStringLiteral("Сравнить и восстановить документы"), QStringLiteral("artifacts.version.docs"), idle,
        &ArtifactsScreenState::versionDocs, QStringLiteral("docs:") + _id, TrelkIcon::History);
    if (!sha.isEmpty() || !tag.isEmpty())
        add(QStringLiteral("Начать отсюда"), QStringLiteral("artifacts.version.path"), idle, &ArtifactsScreenState::startPath,
            QStringLiteral("path:") + _id, TrelkIcon::Hub);
    // Both the development stand and the side-by-side preview are offered only for a build with
    // images. If the stand's `version_id` equals this card's id, the first button changes its
    // title and is disabled, so the version already there can't be sent again.
    if (hasImages) {
        const bool onDev = json::string(_state->devVersion(), "version_id") == _id;
        add(onDev ? QStringLiteral("Сейчас на dev") : QStringLiteral("На dev"), QStringLiteral("artifacts.version.to-dev"), idle && !onDev,
            &ArtifactsScreenState::toDev, QStringLiteral("dev:") + _id, TrelkIcon::Dns);
        // With a preview present this button is left out, and the row from `_addPreview` offers
        // its removal instead.
        if (previewEmpty)
            add(QStringLiteral("Версия рядом"), QStringLiteral("artifacts.preview.up"), idle, &ArtifactsScreenState::previewUp,
                QStringLiteral("preview:") + _id, TrelkIcon::Explore);
    }
    if (VersionRuns::prepared(_state->project(), _label))
        add(QStringLiteral("Убрать локальную копию"), QStringLiteral("artifacts.local.remove"), idle, &ArtifactsScreenState::removeLocal,
            QString(), TrelkIcon::Delete, "text");
    body->addWidget(holder);
}

// Lists the documents of the version's snapshot. Unlike the optional parts, the heading is always
// shown, with a count of zero and a note when there are none.
void VersionCard::_addDocs(QVBoxLayout *column)
{
    const Json docs = json::array(_version, "docs");
    QList<Json> entries;
    // Elements that are not objects are dropped before counting, so the number in the heading
    // matches the rows: four objects and one null give 4.
    for (const Json &entry : docs)
        if (entry.is_object())
            entries << entry;
    column->addSpacing(10);
    QLabel *heading = text(QStringLiteral("Документы версии (") + QString::number(entries.size()) + QLatin1Char(')'), this, 13, nullptr, true);
    heading->setObjectName(QStringLiteral("docsHeading"));
    column->addWidget(heading);
    if (entries.isEmpty()) {
        column->addWidget(muted(QStringLiteral("Для этой версии нет снимка документов."), this, 13));
        return;
    }
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QPointer<ArtifactsScreenState> guard = _state;
    for (const Json &entry : entries) {
        const QString versionId = _id;
        // The handler copies the id and the entry, because it outlives this loop and the local
        // list.
        auto *row = new SnapshotRow(Telemetry::on(QStringLiteral("artifacts.version.doc"), [guard, versionId, entry] {
                                        if (guard)
                                            guard->readVersionDoc(versionId, entry);
                                    }),
                                    this);
        row->setObjectName(QStringLiteral("versionDoc"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(6, 4, 6, 4);
        line->setSpacing(8);
        line->addWidget(runparts::iconLabel(TrelkIcon::Document, tokens.muted(), row, 18));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(text(json::string(entry, "title"), row, 13));
        QStringList under{json::string(entry, "folder"), QStringLiteral("Редакция ") + json::asText(json::field(entry, "version"))};
        // Drops an empty folder so that no separator is left in front: folder "Specs" with version
        // 3 gives "Specs · Редакция 3", no folder gives just "Редакция 3".
        under.removeAll(QString());
        QLabel *sub = muted(under.join(QStringLiteral(" · ")), row);
        sub->setObjectName(QStringLiteral("versionDocLine"));
        texts->addWidget(sub);
        line->addLayout(texts, 1);
        line->addWidget(runparts::iconLabel(TrelkIcon::OpenLink, tokens.muted(), row, 16));
        column->addWidget(row);
    }
}

// Shows the address of the running preview and the button that takes it down; without preview data
// there is no row.
void VersionCard::_addPreview(QVBoxLayout *column)
{
    const Json preview = json::object(json::object(_version, "build"), "preview");
    if (preview.empty())
        return;
    const QString url = json::string(preview, "url");
    const QPointer<ArtifactsScreenState> guard = _state;
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(runparts::iconLabel(TrelkIcon::Explore, TrelkTokens::of(palette()).muted(), this, 18));
    row->addWidget(muted(QStringLiteral("Версия рядом: "), this, 13));
    // Opening the address does not depend on the idle flag, so the link works while another action
    // runs; only the removal below waits for its end.
    QPushButton *open = actionButton(url, QStringLiteral("artifacts.preview.open"), [guard, url] {
        if (guard)
            guard->openPreview(url);
    }, this, "text");
    open->setObjectName(QStringLiteral("previewUrl"));
    row->addWidget(open);
    row->addWidget(muted(QStringLiteral("своя пустая база"), this, 13));
    row->addStretch(1);
    const Json version = _version;
    QPushButton *down = actionButton(QStringLiteral("Убрать"), QStringLiteral("artifacts.preview.down"),
                                     _state->idle() ? std::function<void()>([guard, version] {
                                         if (guard)
                                             start(guard->previewDown(version));
                                     })
                                                    : std::function<void()>(),
                                     this, "text");
    down->setObjectName(QStringLiteral("previewDown"));
    row->addWidget(down);
    column->addLayout(row);
}

// Shows the overall state of the build and under it one line per component and target. A version
// without a build state gets neither.
void VersionCard::_addBuild(QVBoxLayout *column)
{
    const Json build = json::object(_version, "build");
    const QString state = json::string(build, "state");
    if (state.isEmpty())
        return;
    QLabel *line = text(QStringLiteral("Сборка по метке ") + json::string(build, "tag") + QStringLiteral(": ")
                            + artifacttexts::buildState(state),
                        this, 13);
    line->setObjectName(QStringLiteral("buildLine"));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(line);
    for (const Json &one : json::array(build, "builds")) {
        if (!one.is_object())
            continue;
        QString entry = QStringLiteral("  ") + json::string(one, "component") + QStringLiteral(" · ") + json::string(one, "target")
                      + QStringLiteral(" — ") + artifacttexts::buildOutcome(json::string(one, "outcome"));
        const QString status = json::string(one, "status_text");
        // The status text is optional; the parentheses are added only together with it, so an
        // entry without one ends at its outcome.
        if (!status.isEmpty())
            entry += QStringLiteral(" (") + status + QLatin1Char(')');
        QLabel *shown = muted(entry, this);
        shown->setObjectName(QStringLiteral("buildEntry"));
        lines->addWidget(shown);
    }
    column->addLayout(lines);
}

// Groups the files by kind. The outer loop sets the order of the groups and the inner one keeps
// the files of a group in the order of the reply: with kinds A, B and files B1, A1, B2 the card
// shows A1, then B1 and B2.
void VersionCard::_addFiles(QVBoxLayout *column)
{
    QList<Json> files;
    for (const Json &file : json::array(_version, "artifacts"))
        if (file.is_object())
            files << file;
    for (const artifacttexts::Kind &kind : artifacttexts::kinds()) {
        bool headed = false;
        for (const Json &file : files) {
            if (json::string(file, "kind") != kind.key)
                continue;
            // The heading waits for the first matching file, so a kind without files leaves no
            // empty heading.
            if (!headed) {
                QLabel *heading = text(kind.heading, this, 13, nullptr, true);
                heading->setObjectName(QStringLiteral("kindHeading"));
                column->addWidget(heading);
                headed = true;
            }
            column->addWidget(new ArtifactRow(_state, file, this));
        }
    }
}
