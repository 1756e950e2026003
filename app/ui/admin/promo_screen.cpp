#include "ui/admin/promo_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/admin/promo_service.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/admin_card.h"
#include "ui/admin/promo_brief_dialog.h"
#include "ui/admin/promo_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/message_banner.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/scroll_content.h"
#include "ui/common/text_elide.h"
#include "ui/local_run/run_panel_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel *promoMuted(const QString &text, QWidget *parent, int pixels = 12)
{
    QLabel *label = plainLabel(text, pixels, parent);
    label->setMinimumWidth(0);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

QLabel *promoText(const QString &text, QWidget *parent, int pixels = 13)
{
    QLabel *label = plainLabel(text, pixels, parent);
    label->setMinimumWidth(0);
    return label;
}

QString kindsText(const QSet<QString> &kinds)
{
    QStringList names;
    if (kinds.contains(QStringLiteral("pdf")))
        names << QStringLiteral("презентации");
    if (kinds.size() > (kinds.contains(QStringLiteral("pdf")) ? 1 : 0))
        names << QStringLiteral("видео");
    return names.join(QStringLiteral(", "));
}

// One line of a note, cut with an ellipsis.
QString oneLine(const QString &text)
{
    const QString first = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    return first.size() > 120 || text.contains(QLatin1Char('\n')) ? first.left(120) + QStringLiteral("…") : first;
}

} // namespace

PromoScreen::PromoScreen(Project project, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new PromoScreenState(std::move(project), this))
{
    setObjectName(QStringLiteral("promoScreen"));
    _state->setDialogs(promoDialogs(navigator));
    _scroll = fillWithScroll(this);
    connect(_state, &Notifier::changed, this, &PromoScreen::_schedule);
    _refresh();
    _state->start();
}

PromoScreen::~PromoScreen() { _state->dispose(); }

void PromoScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _schedule();
}

void PromoScreen::_schedule() { runparts::callSoon(this, _pending, [this] { _refresh(); }); }

void PromoScreen::_refresh()
{
    ScrollContent content(_scroll);
    QWidget *page = content.widget();
    QVBoxLayout *column = content.column();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    if (_state->loading()) {
        column->addStretch(1);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        QWidget *spinner = runparts::spinner(page);
        spinner->setObjectName(QStringLiteral("promo.loading"));
        row->addWidget(spinner);
        row->addStretch(1);
        column->addLayout(row);
        column->addStretch(1);
        content.show();
        return;
    }
    PromoService &service = _state->promo();
    const bool busy = service.busy();

    auto *header = new QHBoxLayout;
    header->addWidget(runparts::iconLabel(TrelkIcon::Rocket, tokens.legible(runparts::blue), page, 22));
    QLabel *title = plainLabel(QStringLiteral("Промо"), 18, page, false);
    title->setFont(sizedFont(title->font(), 18, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    if (!_state->versions().isEmpty()) {
        auto *choice = new QComboBox(page);
        choice->setObjectName(QStringLiteral("promo.version"));
        const auto shown = _state->version();
        const QString shownId = shown ? json::asText(json::field(*shown, "id")) : QString();
        for (const Json &entry : _state->versions()) {
            const QString id = json::asText(json::field(entry, "id"));
            choice->addItem(QStringLiteral("Версия ") + json::asText(json::field(entry, "label")), id);
            if (id == shownId)
                choice->setCurrentIndex(choice->count() - 1);
        }
        choice->setEnabled(!busy);
        const QPointer<PromoScreenState> state = _state;
        connect(choice, &QComboBox::activated, page, Telemetry::on(QStringLiteral("promo.version"), [state, choice] {
                    if (state)
                        state->select(choice->currentData().toString());
                }));
        header->addWidget(choice);
    }
    header->addWidget(runparts::iconButton(TrelkIcon::Sync, QStringLiteral("Обновить"), QStringLiteral("promo.refresh"),
                                           [state = QPointer<PromoScreenState>(_state)] {
                                               if (!state)
                                                   return;
                                               runDetached(state->load(), "promo");
                                               runDetached(state->_checkTools(), "promo tools");
                                           },
                                           page));
    column->addLayout(header);
    QLabel *about = promoMuted(QStringLiteral("Инструкция по продукту в двух форматах: презентация в PDF — пошаговое руководство, как продукт решает "
                                              "главную проблему заказчика, — и видео-презентация. Собирает агент на этой машине в папке проекта "
                                              ".trelk/promo/<версия>; готовое — в «Артефакты», оттуда — ссылкой заказчику. Промпты — «Настройки» → «Работа "
                                              "с ИИ» → «Тонкая настройка»."),
                               page);
    about->setObjectName(QStringLiteral("promo.about"));
    column->addWidget(about);
    if (!_state->error().isEmpty())
        column->addWidget(messageBanner(_state->error(), TrelkTokens::danger(), page, "promo.error"));
    if (!_state->message().isEmpty())
        column->addWidget(messageBanner(_state->message(), TrelkTokens::success(), page, "promo.message"));
    column->addWidget(_toolsCard(page));
    if (service.projectDir().isEmpty()) {
        column->addWidget(messageBanner(QStringLiteral("Не выбрана папка проекта — промо собирается в ней (.trelk/promo/<версия>). Выберите её во «Файлах»."),
                                        TrelkTokens::warning(), page, "promo.noFolder"));
    } else if (!_state->version()) {
        QLabel *none = promoText(QStringLiteral("Версий продукта ещё нет — они появляются в «Артефактах» при фиксации версии экспресса, выпуске или кнопкой "
                                                "«Новая версия»."),
                                 page);
        none->setObjectName(QStringLiteral("promo.noVersions"));
        column->addWidget(none);
    } else {
        const bool exists = _state->folderExists();
        QLabel *folder = promoMuted(QStringLiteral("Папка: ") + _state->folder() + (exists ? QString() : QStringLiteral(" (ещё не создана или убрана)")), page);
        folder->setObjectName(QStringLiteral("promo.folder"));
        folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(folder);
        column->addWidget(_kindCard(QStringLiteral("pdf"), page));
        column->addWidget(_kindCard(QStringLiteral("video"), page));
        if (exists) {
            const QString label = _state->label();
            auto *row = new QHBoxLayout;
            QPushButton *cleanup = runparts::button(QStringLiteral("Убрать вспомогательные файлы с машины"), QStringLiteral("promo.cleanup"),
                                                    [state = QPointer<PromoScreenState>(_state), label] {
                                                        if (state)
                                                            runDetached(state->_cleanup(label), "promo cleanup");
                                                    },
                                                    !busy, page, "outlined");
            cleanup->setObjectName(QStringLiteral("promo.cleanup"));
            row->addWidget(cleanup);
            row->addStretch(1);
            column->addLayout(row);
        }
    }
    column->addStretch(1);
    content.show();
}

QWidget *PromoScreen::_toolsCard(QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QList<PromoTool> &tools = _state->tools();
    if (tools.isEmpty()) {
        auto *checking = new QWidget(parent);
        checking->setObjectName(QStringLiteral("promo.tools.checking"));
        auto *row = new QHBoxLayout(checking);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(runparts::spinner(checking));
        row->addWidget(promoMuted(QStringLiteral("Проверяю программы на этой машине…"), checking), 1);
        return checking;
    }
    const bool lacking = !_state->missing(QStringLiteral("pdf")).isEmpty() || !_state->missing(QStringLiteral("video")).isEmpty();
    auto *card = new AdminCard(QStringLiteral("promoTools"),
                               lacking ? QStringLiteral("Чего не хватает на этой машине") : QStringLiteral("Всё нужное для промо на этой машине есть"), parent);
    for (const PromoTool &tool : tools) {
        auto *row = new QHBoxLayout;
        const bool found = !tool.found.isEmpty();
        const bool needed = !tool.neededFor.isEmpty();
        const TrelkIcon icon = found ? TrelkIcon::CheckCircle : needed ? TrelkIcon::Error : TrelkIcon::Warning;
        const QColor colour = found ? TrelkTokens::success() : needed ? TrelkTokens::danger() : TrelkTokens::warning();
        QLabel *mark = runparts::iconLabel(icon, tokens.legible(colour), card, 18);
        row->addWidget(mark, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *name = promoText(tool.name + QStringLiteral(" — ") + tool.role
                                     + (needed ? QStringLiteral(" (нужно для: ") + kindsText(tool.neededFor) + QStringLiteral(")") : QStringLiteral(" (желательно)")),
                                 card);
        name->setObjectName(QStringLiteral("promo.tool.") + tool.name);
        texts->addWidget(name);
        if (found) {
            texts->addWidget(promoMuted(tool.found, card));
        } else {
            auto *install = new QHBoxLayout;
            QLabel *how = promoText(QStringLiteral("Как поставить: ") + tool.install, card, 12);
            how->setTextInteractionFlags(Qt::TextSelectableByMouse);
            install->addWidget(how, 1);
            const QString text = tool.install;
            QPushButton *copy = runparts::iconButton(TrelkIcon::Copy, QStringLiteral("Скопировать"), QStringLiteral("promo.tool.copy-install"),
                                                     [text] { QApplication::clipboard()->setText(text); }, card);
            copy->setObjectName(QStringLiteral("promo.tool.") + tool.name + QStringLiteral(".copy"));
            install->addWidget(copy, 0, Qt::AlignTop);
            texts->addLayout(install);
        }
        row->addLayout(texts, 1);
        card->content()->addLayout(row);
    }
    if (lacking)
        card->content()->addWidget(card->note(QStringLiteral("Поставьте недостающее и нажмите «Обновить» вверху — проверка повторится."),
                                              QStringLiteral("promo.tools.again")));
    return card;
}

QWidget *PromoScreen::_kindCard(const QString &kind, QWidget *parent)
{
    const bool pdf = kind == QLatin1String("pdf");
    const TrelkTokens tokens = TrelkTokens::of(palette());
    PromoService &service = _state->promo();
    const QString label = _state->label();
    const PromoRun *run = service.runOf(label, kind);
    const bool running = run && !run->done;
    const QList<PromoTool> missing = _state->missing(kind);
    const bool exists = _state->folderExists();
    // The card's own sheet names it: no dots in the name.
    auto *card = new AdminCard(pdf ? QStringLiteral("promoPdf") : QStringLiteral("promoVideo"), QString(), parent);
    QHBoxLayout *head = card->titleRow();
    head->addWidget(runparts::iconLabel(pdf ? TrelkIcon::Article : TrelkIcon::PlayCircle, tokens.legible(runparts::blue), card, 20));
    QLabel *title = plainLabel(pdf ? QStringLiteral("Презентация-инструкция (PDF)") : QStringLiteral("Видео: обучающее или продающее"), 15, card, false);
    title->setFont(sizedFont(title->font(), 15, QFont::DemiBold));
    head->addWidget(title, 1);
    const QPointer<PromoScreenState> state = _state;
    QPushButton *build = runparts::button(running ? QStringLiteral("Собирается…")
                                                  : QStringLiteral("Новый вариант ") + QString::number(_state->_nextVariant(kind)) + QStringLiteral("…"),
                                          QStringLiteral("promo.build"),
                                          [state, kind] {
                                              if (state)
                                                  runDetached(state->_build(kind, std::nullopt), "promo build");
                                          },
                                          !running && missing.isEmpty() && !_state->tools().isEmpty(), card, "filled");
    build->setObjectName(QStringLiteral("promo.") + kind + QStringLiteral(".build"));
    if (running)
        runparts::spinIcon(build, tokens.muted());
    head->addWidget(build);
    QVBoxLayout *body = card->content();
    if (!missing.isEmpty()) {
        QStringList names;
        for (const PromoTool &tool : missing)
            names << tool.name;
        QLabel *lack = card->note(QStringLiteral("Не хватает: ") + names.join(QStringLiteral(", ")) + QStringLiteral(" — см. выше, как поставить."),
                                  QStringLiteral("promo.") + kind + QStringLiteral(".missing"));
        AdminCard::tint(lack, TrelkTokens::warning());
        body->addWidget(lack);
    }
    if (running) {
        QLabel *status = promoText(QStringLiteral("Вариант ") + QString::number(run->variant) + QStringLiteral(": ") + run->status, card);
        status->setObjectName(QStringLiteral("promo.") + kind + QStringLiteral(".status"));
        body->addWidget(status);
        if (run->runner) {
            const QStringList notes = run->runner->notes();
            for (qsizetype at = std::max<qsizetype>(0, notes.size() - 3); at < notes.size(); ++at) {
                QLabel *line = promoMuted(oneLine(notes.at(at)), card);
                line->setWordWrap(false);
                body->addWidget(line);
            }
        }
    } else if (run && !run->error.isEmpty()) {
        QLabel *failed = card->note(QStringLiteral("Вариант ") + QString::number(run->variant) + QStringLiteral(" не собрался: ") + run->error,
                                    QStringLiteral("promo.") + kind + QStringLiteral(".failed"));
        AdminCard::tint(failed, TrelkTokens::danger());
        failed->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->addWidget(failed);
    }
    const QList<Json> variants = _state->_variants(kind);
    if (variants.isEmpty() && !running)
        body->addWidget(promoMuted(QStringLiteral("Вариантов ещё нет."), card));
    for (const Json &variant : variants) {
        const bool accepted = json::boolean(variant, "accepted");
        auto *row = new QHBoxLayout;
        QLabel *line = promoText(PromoScreenState::variantLine(variant, kind), card);
        line->setObjectName(QStringLiteral("promo.") + kind + QStringLiteral(".variant"));
        if (accepted) {
            AdminCard::tint(line, TrelkTokens::success());
            line->setFont(sizedFont(line->font(), 13, QFont::Bold));
        }
        row->addWidget(line, 1);
        const QString prefix = QStringLiteral("promo.") + kind + QLatin1Char('.') + QString::number(int(json::number(variant, "variant")));
        QPushButton *open = runparts::button(QStringLiteral("Открыть"), QStringLiteral("promo.open"),
                                             [state, variant, kind] {
                                                 if (state)
                                                     runDetached(state->_open(variant, kind), "promo open");
                                             },
                                             card, "text");
        open->setObjectName(prefix + QStringLiteral(".open"));
        row->addWidget(open);
        QPushButton *rework = runparts::button(QStringLiteral("Доработать…"), QStringLiteral("promo.rework"),
                                               [state, variant, kind] {
                                                   if (state)
                                                       runDetached(state->_build(kind, variant), "promo rework");
                                               },
                                               !running && exists && missing.isEmpty(), card, "text");
        rework->setObjectName(prefix + QStringLiteral(".rework"));
        if (!exists)
            setPlainToolTip(rework, QStringLiteral("Вспомогательные файлы убраны — доработка недоступна"));
        row->addWidget(rework);
        QPushButton *publish = runparts::button(accepted ? QStringLiteral("Снять «принят»") : QStringLiteral("Принять"), QStringLiteral("promo.publish"),
                                                [state, variant] {
                                                    if (state)
                                                        runDetached(state->_toggleAccepted(variant), "promo accept");
                                                },
                                                card, "text");
        publish->setObjectName(prefix + QStringLiteral(".publish"));
        row->addWidget(publish);
        body->addLayout(row);
    }
    return card;
}
