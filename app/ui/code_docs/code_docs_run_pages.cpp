/*
 * Holds two wizard pages: one shown around the start of a run, with the folder and the agent, and
 * one that follows its progress. Both create their widgets once and fill them in refresh(), which
 * pulls the current values from the wizard state and its run, so what they show is as fresh as the
 * last call. The running page also rebuilds its row of chips, but only when their content has
 * changed.
 */
#include "ui/code_docs/code_docs_run_pages.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/trelk_tokens.h"
#include "services/code_docs/code_docs_run.h"
#include "services/platform_client/telemetry.h"
#include "ui/code_docs/code_docs_log_box.h"
#include "ui/code_docs/code_docs_widgets.h"
#include "ui/code_docs/code_docs_wizard_state.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/elided_label.h"
#include "ui/common/plain_label.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Rounds to the nearest whole percent: 0.426 reads 43%, and 0.996 already reads 100%.
QString percentOf(double progress) { return QString::number(std::lround(progress * 100)) + QLatin1Char('%'); }

} // namespace

CodeDocsIntroPage::CodeDocsIntroPage(CodeDocsWizardState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(codeDocsText(QStringLiteral("В проекте есть код, а документов нет. Агент на этом компьютере прочитает код целиком и "
                                                  "восстановит документы так, будто проект с начала вёлся в Trelk:"),
                                   this));
    auto *bullets = new QVBoxLayout;
    bullets->setSpacing(3);
    for (const QString &line : {QStringLiteral("BRD, ФТ и СРС — черновиками основных документов;"),
                                QStringLiteral("экраны и навигацию — по ним соберётся прототип, повторяющий настоящие экраны;"),
                                QStringLiteral("визуальный стиль — в бриф макета;"),
                                QStringLiteral("идею проекта и вопросы заказчику — то, чего из кода не понять, уйдёт в интервью.")})
        bullets->addWidget(codeDocsText(QStringLiteral("• ") + line, this));
    column->addLayout(bullets);
    column->addWidget(codeDocsText(QStringLiteral("Агент читает КОПИЮ кода — папка проекта не меняется. Ничего не запишется в проект, пока вы "
                                                  "не посмотрите и не отметите, что записать. Существующие документы не перезаписываются."),
                                   this, 13, true));

    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    _folderIcon = new QLabel(this);
    _folderIcon->setTextFormat(Qt::PlainText);
    _folderIcon->setFixedSize(20, 20);
    folderRow->addWidget(_folderIcon);
    // A path can be longer than the row; this label takes the full text and shortens what it
    // shows, leaving room for the button.
    _folder = new ElidedLabel(this);
    _folder->setFont(sizedFont(font(), 13));
    _folder->setObjectName(QStringLiteral("codeDocsFolder"));
    folderRow->addWidget(_folder, 1);
    _pick = new QPushButton(this);
    _pick->setObjectName(QStringLiteral("codeDocsPick"));
    QPointer<CodeDocsWizardState> guard = state;
    // The handler does not use the outcome of the pick. The new folder appears in the label when
    // refresh() next reads it from the state.
    connect(_pick, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("code-docs.folder"), [guard] {
                if (guard)
                    runDetached(guard->pickFolder(), "code documentation folder");
            }));
    folderRow->addWidget(_pick);
    column->addLayout(folderRow);

    _agent = codeDocsText(QString(), this, 13, false, "muted");
    column->addWidget(_agent);
    column->addWidget(codeDocsText(QStringLiteral("Большой проект агент читает 10–30 минут: окно можно свернуть — ход останется на «Файлах»."), this, 13,
                                   false, "muted"));
    _error = codeDocsText(QString(), this, 13, false, "danger");
    _error->setObjectName(QStringLiteral("codeDocsError"));
    column->addWidget(_error);
    const CodeDocsRun &run = state->run();
    // Decided once, when the page is built: after a failed run that left lines, the log takes the
    // spare height so the user can see how far it got. Otherwise a stretch fills that height, and
    // refresh() checks _log before using it.
    if (run.stage() == CodeDocsStage::failed && !run.checklist().log().isEmpty()) {
        _log = new CodeDocsLogBox(&state->run(), this);
        column->addWidget(_log, 1);
    } else {
        column->addStretch(1);
    }
    refresh();
}

void CodeDocsIntroPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The folder icon is a pixmap painted in a palette colour, so it does not follow a theme
    // change by itself and has to be drawn again.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void CodeDocsIntroPage::refresh()
{
    // The device pixel ratio keeps the 20-pixel icon sharp on a scaled display.
    _folderIcon->setPixmap(trelkPixmap(TrelkIcon::Folder, 20, TrelkTokens::of(palette()).mainText(), devicePixelRatioF()));
    const QString folder = _state->folder();
    _folder->setFullText(folder.isEmpty() ? QStringLiteral("Папка с кодом не выбрана") : QDir::toNativeSeparators(folder));
    _pick->setText(folder.isEmpty() ? QStringLiteral("Выбрать папку") : QStringLiteral("Другая папка"));
    _agent->setText(QStringLiteral("Читает: ") + _state->agentLabel() + QStringLiteral(". Сменить агента — «Настройки» → «Работа с ИИ» → «Документы»."));
    const CodeDocsRun &run = _state->run();
    // The error text is shown only in the failed and review stages; in others the label is emptied
    // and hidden, so it leaves no gap.
    const bool showError = (run.stage() == CodeDocsStage::failed || run.stage() == CodeDocsStage::review) && !run.error().isEmpty();
    _error->setText(showError ? run.error() : QString());
    _error->setVisible(showError);
    if (_log)
        _log->refresh();
}

CodeDocsRunningPage::CodeDocsRunningPage(CodeDocsWizardState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    _percent = codeDocsText(QString(), this, 28, true);
    _percent->setObjectName(QStringLiteral("codeDocsPercent"));
    // The percentage and the elapsed time stay on one line each, and the status between them takes
    // the remaining width and may wrap.
    _percent->setWordWrap(false);
    header->addWidget(_percent);
    _status = codeDocsText(QString(), this, 14, true);
    _status->setObjectName(QStringLiteral("codeDocsStatus"));
    header->addWidget(_status, 1);
    _elapsed = codeDocsText(QString(), this, 13, false, "muted");
    _elapsed->setObjectName(QStringLiteral("codeDocsElapsed"));
    _elapsed->setWordWrap(false);
    header->addWidget(_elapsed);
    column->addLayout(header);
    _bar = new CodeDocsBar(8, this);
    column->addWidget(_bar);
    _chips = new QWidget(this);
    _chips->setObjectName(QStringLiteral("codeDocsChips"));
    _chipFlow = new FlowLayout(_chips, 6);
    _chipFlow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_chips);
    _counters = codeDocsText(QString(), this, 13, false, "muted");
    _counters->setObjectName(QStringLiteral("codeDocsCounters"));
    column->addWidget(_counters);
    _action = codeDocsText(QString(), this, 13, true);
    _action->setObjectName(QStringLiteral("codeDocsAction"));
    column->addWidget(_action);
    _log = new CodeDocsLogBox(&state->run(), this);
    column->addWidget(_log, 1);
    column->addWidget(codeDocsText(QStringLiteral("Окно можно свернуть: разбор идёт дальше, ход виден на «Файлах» — нажмите на него, и окно "
                                                  "откроется снова."),
                                   this, 13, false, "muted"));
    // The labels above are created empty, so this fills them before the page is first shown.
    refresh();
}

void CodeDocsRunningPage::refresh()
{
    const CodeDocsRun &run = _state->run();
    _percent->setText(percentOf(run.checklist().progress()));
    _status->setText(run.status().isEmpty() ? QStringLiteral("Готовлю…") : run.status());
    // There is no start time until the run has one, and the label stays hidden until then. The
    // time is counted anew from the clock on each refresh, so it advances only as often as this is
    // called.
    _elapsed->setVisible(run.startedAt().has_value());
    if (run.startedAt())
        _elapsed->setText(QStringLiteral("идёт ") + codeDocsElapsed(run.startedAt()->secsTo(QDateTime::currentDateTime())));
    _bar->setValue(run.checklist().progress());
    refreshChips();
    // A counter appears once it has something to tell: with 12 of 80 files read, no commands and 2
    // of 6 points done, the line has two parts. Joining a list keeps the separator out of the
    // ends.
    QStringList counters;
    if (run.checklist().expected() > 0)
        counters << QStringLiteral("Файлов открыто: ") + QString::number(run.checklist().reads().size()) + QStringLiteral(" из ") + QString::number(run.checklist().expected());
    if (run.checklist().commands() > 0)
        counters << QStringLiteral("команд: ") + QString::number(run.checklist().commands());
    if (!run.checklist().points().isEmpty())
        counters << QStringLiteral("готово: ") + QString::number(run.checklist().done().size()) + QStringLiteral(" из ") + QString::number(run.checklist().points().size());
    _counters->setText(counters.join(QStringLiteral(" · ")));
    // At most two lines of the current step.
    const QFontMetrics metrics(_action->font());
    const QString action = QStringLiteral("Сейчас: ") + (run.action().isEmpty() ? QStringLiteral("—") : run.action());
    _action->setText(metrics.elidedText(action, Qt::ElideRight, std::max(200, _action->width()) * 2 - metrics.averageCharWidth() * 6));
    _log->refresh();
}

// Builds the wanted list of chips first and compares it with the one on screen, so a refresh that
// changes nothing leaves the widgets alone. The run's own points come first, as done or waiting,
// then the documents the project already had.
void CodeDocsRunningPage::refreshChips()
{
    const CodeDocsRun &run = _state->run();
    QList<std::pair<QString, CodeDocsChip::Look>> chips;
    for (const QString &key : run.checklist().points())
        chips.append({run.checklist().label(key), run.checklist().done().contains(key) ? CodeDocsChip::Look::done : CodeDocsChip::Look::waiting});
    // While the result is being saved or the layout made, only the checklist points of that stage
    // are shown.
    if (run.stage() != CodeDocsStage::saving && run.stage() != CodeDocsStage::design) {
        QStringList seen;
        for (const Json &entry : json::array(run.task(), "existing")) {
            const QString key = json::textForm(entry);
            const QString label = codeDocsPointLabel(key);
            // Keys without a label have no chip, and a key listed twice gets one.
            if (label.isEmpty() || seen.contains(key))
                continue;
            seen << key;
            chips.append({label + QStringLiteral(" — уже есть"), CodeDocsChip::Look::existing});
        }
    }
    QStringList keys;
    // The look is part of the key because a point that gets done keeps its label: only the number
    // after the bar changes, and that must trigger a rebuild.
    for (const auto &[label, look] : chips)
        keys << label + QLatin1Char('|') + QString::number(int(look));
    if (keys == _chipKeys)
        return;
    _chipKeys = keys;
    // takeAt() hands over the layout item but not its widget, which still belongs to _chips. Both
    // are deleted, the widget first because it is reached through the item. An empty layout
    // returns null and ends the loop.
    while (QLayoutItem *item = _chipFlow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto &[label, look] : chips)
        _chipFlow->addWidget(new CodeDocsChip(label, look, _chips));
    _chips->setVisible(!chips.isEmpty());
}
