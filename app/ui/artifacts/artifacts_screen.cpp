#include "ui/artifacts/artifacts_screen.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/artifacts/artifact_widgets.h"
#include "ui/artifacts/artifacts_dialogs.h"
#include "ui/artifacts/artifacts_screen_state.h"
#include "ui/artifacts/version_card.h"
#include "ui/common/app_style.h"
#include "ui/common/message_banner.h"
#include "ui/common/scroll_content.h"
#include "ui/local_run/run_panel_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace artifactwidgets;

ArtifactsScreen::ArtifactsScreen(Project project, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new ArtifactsScreenState(std::move(project), this)), _scroll(fillWithScroll(this))
{
    setObjectName(QStringLiteral("artifactsScreen"));
    _state->setDialogs(artifactsDialogs(_state, navigator));
    connect(_state, &Notifier::changed, this, &ArtifactsScreen::_schedule);
    _rebuild();
}

void ArtifactsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _schedule();
}

void ArtifactsScreen::_schedule()
{
    // Not at once: the change may come from a click on a button that the rebuild removes.
    runparts::callSoon(this, _pending, [this] { _rebuild(); });
}

void ArtifactsScreen::_rebuild()
{
    ScrollContent content(_scroll);
    QWidget *page = content.widget();
    QVBoxLayout *column = content.column();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QPointer<ArtifactsScreenState> guard = _state;
    if (_state->loading()) {
        auto *ring = new QProgressBar(page);
        ring->setObjectName(QStringLiteral("loading"));
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setFixedWidth(160);
        column->addStretch(1);
        column->addWidget(ring, 0, Qt::AlignHCenter);
        column->addStretch(1);
        content.show();
        return;
    }
    const bool idle = _state->idle();

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(runparts::iconLabel(TrelkIcon::Kanban, tokens.mainText(), page, 22));
    QLabel *title = text(QStringLiteral("Артефакты"), page, 20, nullptr, true);
    title->setWordWrap(false);
    header->addWidget(title);
    header->addStretch(1);
    QPushButton *create = actionButton(QStringLiteral("Новая версия"), QStringLiteral("artifacts.version.new"),
                                       idle ? std::function<void()>([guard] {
                                           if (guard)
                                               start(guard->newVersion());
                                       })
                                            : std::function<void()>(),
                                       page, "filled");
    create->setObjectName(QStringLiteral("newVersion"));
    spin(create, *_state, QStringLiteral("new"), TrelkIcon::Commit, tokens.onAccent());
    header->addWidget(create);
    QPushButton *refresh = iconAction(TrelkIcon::Renew, QStringLiteral("Обновить"), QStringLiteral("artifacts.refresh"), [guard] {
        if (guard)
            start(guard->load());
    }, page);
    refresh->setObjectName(QStringLiteral("refresh"));
    header->addWidget(refresh);
    column->addLayout(header);

    column->addWidget(muted(QStringLiteral("Версии продукта: метка в git, сборки клиентов по ней, промо-материалы и файлы. Заказчику — ссылкой "
                                           "на прямое скачивание. Хранилище: ")
                                + (_state->storage() == QLatin1String("s3") ? QStringLiteral("S3 Trelk") : QStringLiteral("диск платформы"))
                                + QLatin1Char('.'),
                            page));
    if (!_state->error().isEmpty()) {
        column->addWidget(messageBanner(_state->error(), TrelkTokens::danger(), page, "errorBanner"));
    }
    if (!_state->notice().isEmpty()) {
        column->addWidget(messageBanner(_state->notice(), TrelkTokens::success(), page, "noticeBanner"));
    }
    if (!_state->devVersion().empty()) {
        QWidget *strip = tinted(TrelkTokens::warning(), page);
        strip->setObjectName(QStringLiteral("devStrip"));
        auto *line = new QHBoxLayout(strip);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(10);
        line->addWidget(runparts::iconLabel(TrelkIcon::Dns, tokens.legible(TrelkTokens::warning()), strip, 18));
        line->addWidget(text(QStringLiteral("dev сейчас показывает версию ") + json::string(_state->devVersion(), "label")
                                 + QStringLiteral(", а не текущую разработку. Новая сборка dev выкатит разработку поверх."),
                             strip, 13),
                        1);
        QPushButton *back = actionButton(QStringLiteral("Вернуть dev"), QStringLiteral("artifacts.dev-reset"),
                                         idle ? std::function<void()>([guard] {
                                             if (guard)
                                                 start(guard->resetDev());
                                         })
                                              : std::function<void()>(),
                                         strip);
        back->setObjectName(QStringLiteral("devReset"));
        spin(back, *_state, QStringLiteral("dev-reset"), TrelkIcon::Restore, tokens.legible(runparts::blue));
        line->addWidget(back);
        column->addWidget(strip);
    }
    QLabel *versions = text(QStringLiteral("Версии"), page, 16, nullptr, true);
    column->addWidget(versions);
    column->addWidget(muted(QStringLiteral("Версию с меткой можно запустить на этой машине, пока в папке проекта готовится следующая: у неё "
                                           "своя копия кода, свои порты и своя база с демо-данными."),
                            page));
    if (_state->versions().isEmpty()) {
        column->addSpacing(24);
        QLabel *empty = muted(QStringLiteral("Версий ещё нет. Зафиксируйте версию экспресса, выпустите релиз или заведите версию кнопкой "
                                             "«Новая версия»."),
                              page, 13);
        empty->setObjectName(QStringLiteral("noVersions"));
        column->addWidget(empty);
        column->addSpacing(24);
    }
    for (const Json &version : _state->versions())
        column->addWidget(new VersionCard(_state, version, page));
    column->addStretch(1);
    content.show();
}
