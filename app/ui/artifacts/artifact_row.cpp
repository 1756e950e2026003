/*
 * Builds the row for one file of a version from its JSON: an icon, a title, a line of facts and
 * the action buttons. It is filled once in the constructor and has no update path, so a changed
 * file or a changed busy state needs a new row. Clicks are forwarded to the shared
 * ArtifactsScreenState together with this row's copy of the file.
 */
#include "ui/artifacts/artifact_row.h"

#include "core/trelk_tokens.h"
#include "ui/artifacts/artifact_texts.h"
#include "ui/artifacts/artifact_widgets.h"
#include "ui/artifacts/artifacts_screen_state.h"
#include "ui/common/icons.h"
#include "ui/local_run/run_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// The plain "file" kind and unknown kinds both fall through to the attachment icon.
TrelkIcon artifactKindIcon(const QString &kind)
{
    if (kind == QLatin1String("build"))
        return TrelkIcon::Computer;
    if (kind == QLatin1String("promo_pdf"))
        return TrelkIcon::Document;
    if (kind == QLatin1String("promo_video"))
        return TrelkIcon::PlayCircle;
    return TrelkIcon::Attach;
}

} // namespace

ArtifactRow::ArtifactRow(ArtifactsScreenState *state, Json artifact, QWidget *parent) : QWidget(parent)
{
    using namespace artifactwidgets;
    const QString id = json::string(artifact, "id");
    setObjectName(QStringLiteral("artifact-") + id);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QString kind = json::string(artifact, "kind");
    // Matches promo_pdf and promo_video by their prefix. These kinds come in variants, so they
    // alone get the variant number in the title and the accept button.
    const bool promo = kind.startsWith(QLatin1String("promo"));
    const bool accepted = json::boolean(artifact, "accepted");
    int activeLinks = 0;
    qint64 opens = 0;
    // The two counters differ in scope: the first takes active links, the second adds up openings
    // of inactive ones too. An active link opened 3 times and a revoked one opened 2 times give 1
    // link and 5 openings.
    for (const Json &link : json::array(artifact, "links")) {
        if (!link.is_object())
            continue;
        activeLinks += json::boolean(link, "active") ? 1 : 0;
        opens += json::integer(link, "opens");
    }

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    row->addWidget(runparts::iconLabel(artifactKindIcon(kind), tokens.muted(), this, 18), 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    QString title = json::string(artifact, "title");
    if (promo)
        title += QStringLiteral(" · вариант ") + json::asText(json::field(artifact, "variant"));
    if (accepted)
        title += QStringLiteral(" · принят");
    const QColor success = TrelkTokens::success();
    // An accepted file passes the success colour, others pass null and set no colour of their own.
    // For an accepted variant 2 named "Promo" the text is "Promo · вариант 2 · принят".
    QLabel *titleLine = text(title, this, 13, accepted ? &success : nullptr, accepted);
    titleLine->setObjectName(QStringLiteral("artifactTitle"));
    lines->addWidget(titleLine);
    QStringList facts{json::string(artifact, "file_name"), artifacttexts::sizeLabel(json::number(artifact, "size"))};
    if (activeLinks > 0)
        facts << QStringLiteral("ссылок: ") + QString::number(activeLinks);
    if (opens > 0)
        facts << QStringLiteral("открывали: ") + QString::number(opens);
    // A missing file name would leave an empty entry, and the join below would then start with a
    // stray separator.
    facts.removeAll(QString());
    QLabel *factsLine = muted(facts.join(QStringLiteral(" · ")), this);
    factsLine->setObjectName(QStringLiteral("artifactFacts"));
    lines->addWidget(factsLine);
    row->addLayout(lines, 1);

    // Handlers may run after the screen state is destroyed; the guarded pointer turns such clicks
    // into no-ops.
    const QPointer<ArtifactsScreenState> guard = state;
    const bool idle = state->idle();
    // Binds a member function of the state to this file. If the state was not idle when the row
    // was built, it returns an empty function and the button has no action for the life of the
    // row.
    const auto gated = [idle, guard, artifact](QCoro::Task<void> (ArtifactsScreenState::*action)(Json)) -> std::function<void()> {
        if (!idle)
            return {};
        return [guard, artifact, action] {
            if (guard)
                start((guard.data()->*action)(artifact));
        };
    };
    const QColor accent = tokens.legible(runparts::blue);
    if (promo) {
        QPushButton *accept = iconAction(accepted ? TrelkIcon::CheckCircle : TrelkIcon::CheckCircleOutline,
                                         accepted ? QStringLiteral("Снять «принят»") : QStringLiteral("Принять этот вариант"),
                                         QStringLiteral("artifacts.file.accept"), gated(&ArtifactsScreenState::toggleAccept), this);
        // Replaces the icon set by iconAction to give it a state colour: success for an accepted
        // variant, the accent for one that can still be accepted.
        accept->setIcon(trelkIcon(accepted ? TrelkIcon::CheckCircle : TrelkIcon::CheckCircleOutline,
                                  accepted ? tokens.legible(success) : accent, 20));
        accept->setIconSize(QSize(20, 20));
        accept->setObjectName(QStringLiteral("accept"));
        row->addWidget(accept, 0, Qt::AlignVCenter);
    }
    QPushButton *download = iconAction(TrelkIcon::Download, QStringLiteral("Скачать"), QStringLiteral("artifacts.file.download"),
                                       gated(&ArtifactsScreenState::download), this);
    download->setObjectName(QStringLiteral("download"));
    // The key joins a prefix to the file id, so for id 42 the download is "dl:42" and the deletion
    // below "del:42". That keeps the two buttons, and the rows of other files, apart.
    spin(download, *state, QStringLiteral("dl:") + id, TrelkIcon::Download, accent);
    row->addWidget(download, 0, Qt::AlignVCenter);
    // Built without gated(), so sharing keeps its action even when the row was made while the
    // state was busy.
    QPushButton *share = iconAction(TrelkIcon::Link, QStringLiteral("Ссылка заказчику"), QStringLiteral("artifacts.file.share"),
                                    [guard, artifact] {
                                        if (guard)
                                            start(guard->share(artifact));
                                    },
                                    this);
    share->setObjectName(QStringLiteral("share"));
    share->setIconSize(QSize(20, 20));
    row->addWidget(share, 0, Qt::AlignVCenter);
    QPushButton *remove = iconAction(TrelkIcon::Delete, QStringLiteral("Удалить"), QStringLiteral("artifacts.file.delete"),
                                     gated(&ArtifactsScreenState::remove), this);
    remove->setObjectName(QStringLiteral("delete"));
    spin(remove, *state, QStringLiteral("del:") + id, TrelkIcon::Delete, accent);
    row->addWidget(remove, 0, Qt::AlignVCenter);
}
