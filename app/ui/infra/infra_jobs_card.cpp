// The jobs card: the project's declared one-off jobs with their start, edit and remove, and the latest
// runs, each opening its console.
#include "ui/infra/infra_jobs_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/infra/infra_glyphs.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace runparts;

// The tone names are those InfraJobs::runStatusLabel() writes; an empty or unlisted tone comes out
// grey.
QColor toneColour(const QString &tone)
{
    if (tone == QLatin1String("green"))
        return green;
    if (tone == QLatin1String("red"))
        return red;
    if (tone == QLatin1String("blue"))
        return blue;
    return grey;
}

// The row's one text: the component, the command and the limit, in at most two lines.
QString jobSubtitle(const Json &job)
{
    // A job with component "api", command ["python", "sync.py"] and a limit of 30 reads "компонент
    // api · python sync.py · до 30 мин". An empty command drops out together with its separator.
    QStringList parts{QStringLiteral("компонент ") + json::scalarText(job, "component")};
    const QStringList command = json::stringList(job, "command");
    if (!command.isEmpty())
        parts << command.join(QLatin1Char(' '));
    const Json *limit = json::field(job, "timeout_min");
    // A limit that is absent or null is shown as "до ? мин", so the row keeps its shape.
    const QString limitText = limit && !limit->is_null() ? json::textForm(*limit) : QStringLiteral("?");
    parts << QStringLiteral("до ") + limitText + QStringLiteral(" мин");
    return parts.join(QStringLiteral(" · "));
}

// Two lines at most of a wrapping label, the rest cut with an ellipsis.
QString twoLines(const QString &text, const QFontMetrics &metrics, int width)
{
    // The wrap of two lines loses up to a word's width at the first break; keep that margin.
    return metrics.elidedText(text, Qt::ElideRight, 2 * width - metrics.averageCharWidth() * 8);
}

} // namespace

// Reads the state once and builds the rows from it; nothing here updates a row later. The buttons
// start their coroutines through runDetached(), since a click handler cannot wait for them.
InfraJobsCard::InfraJobsCard(InfraScreenState *state, QWidget *parent)
    : InfraCardFrame(parent), _state(state)
{
    // Stays null for a user without the right to edit, and the head is then set without a button.
    QPushButton *add = nullptr;
    if (_state->canEdit()) {
        // The index -1 stands for a job that is not in the list yet; the rows' edit buttons pass
        // their real position through the same call.
        add = button(QStringLiteral("Задача"), QStringLiteral("infra.job.add"), [this] { runDetached(_state->jobs().editJob(-1), "job editor"); }, this,
                     "text");
        add->setObjectName(QStringLiteral("infraJobAdd"));
        add->setIcon(infraGlyph(InfraGlyph::plus, TrelkTokens::of(palette()).legible(blue)));
    }
    // Without a cluster only starting is blocked: the flag changes the head's explanation and
    // disables the start buttons, while adding, editing and removing depend on canEdit() alone.
    const bool enabled = _state->jobs().jobsEnabled();
    setHead(QStringLiteral("Разовые задачи · ") + _state->env(),
            enabled ? QStringLiteral("Белый список команд проекта: миграции, импорт, перепарсинг. Запуск идёт по имени задачи — "
                                     "произвольную команду платформа не принимает.")
                    : QStringLiteral("Кластер не настроен — запускать задачи негде."),
            add);
    const QList<Json> jobs = _state->jobs().jobList();
    if (jobs.isEmpty())
        body()->addWidget(label(QStringLiteral("Задач пока не объявлено"), this));
    // The position in jobList() is what a row's edit and remove buttons later send back, so the
    // rows must keep that list's order and numbering: skipping or sorting entries here without
    // carrying the original index would make a button act on another job.
    for (int at = 0; at < jobs.size(); ++at)
        body()->addWidget(_jobRow(at, jobs[at], enabled, this));
    const QList<Json> runs = _state->jobs().shownRunList();
    // With no runs the caption is left out too, so the history never shows as an empty section.
    if (!runs.isEmpty()) {
        QLabel *caption = label(QStringLiteral("История запусков"), this, 12, &grey);
        caption->setObjectName(QStringLiteral("infraRunsCaption"));
        body()->addWidget(caption);
        for (const Json &run : runs)
            body()->addWidget(_runRow(run, this));
    }
}

// Builds one job's row: name and subtitle on the left, the buttons on the right for those who may
// edit. Start refers to the job by name, edit and remove by index.
QWidget *InfraJobsCard::_jobRow(int index, const Json &job, bool enabled, QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    const QString name = json::scalarText(job, "name");
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("infraJob"));
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = label(name, line, 14, nullptr, true);
    title->setWordWrap(false);
    texts->addWidget(title);
    const QString subtitle = jobSubtitle(job);
    // The label is made empty first so that the cut can be measured with the font it really has.
    QLabel *details = note({}, line);
    // At an average character width of 7 pixels the text is cut at 2 * 420 - 56 = 784 pixels. The
    // label may grow to 440, which leaves 20 pixels a line in reserve, and the tooltip keeps the
    // full text.
    details->setText(twoLines(subtitle, details->fontMetrics(), 420));
    details->setObjectName(QStringLiteral("infraJobSubtitle"));
    setPlainToolTip(details, subtitle);
    details->setMaximumWidth(440);
    texts->addWidget(details);
    layout->addLayout(texts, 1);
    if (_state->canEdit()) {
        // Both conditions must hold: a configured cluster and the state's permission to start.
        // Otherwise the button stays visible but disabled, with a muted icon.
        const bool mayStart = enabled && _state->jobs().canStartJob();
        // The name is captured by value, because the job itself belongs to a list that is gone
        // once the constructor returns.
        QPushButton *start = button(QStringLiteral("Запустить ") + _state->env(), QStringLiteral("infra.job.run"),
                                    [this, name] { runDetached(_state->jobs().startJob(name), "job start"); }, mayStart, line, "filled");
        start->setObjectName(QStringLiteral("infraJobStart"));
        start->setIcon(trelkIcon(TrelkIcon::PlayCircle, mayStart ? tokens.onAccent() : tokens.muted(), 16));
        layout->addWidget(start, 0, Qt::AlignVCenter);
        QPushButton *edit = iconButton(TrelkIcon::Tune, QStringLiteral("Изменить"), QStringLiteral("infra.job.edit"),
                                       [this, index] { runDetached(_state->jobs().editJob(index), "job editor"); }, line);
        // iconButton() takes an icon of the common set, which has no pencil, so the one passed
        // above is replaced here.
        edit->setIcon(infraGlyph(InfraGlyph::pencil, tokens.legible(blue)));
        layout->addWidget(edit);
        layout->addWidget(iconButton(TrelkIcon::Delete, QStringLiteral("Удалить"), QStringLiteral("infra.job.remove"),
                                     [this, index] { runDetached(_state->jobs().removeJob(index), "job removal"); }, line));
    }
    return line;
}

// Builds one run's row with fixed widths for the name and the environment, so that the statuses of
// successive rows line up.
QWidget *InfraJobsCard::_runRow(const Json &run, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("infraRun"));
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);
    const QString name = json::scalarText(run, "name");
    QLabel *title = label({}, line, 13);
    title->setWordWrap(false);
    title->setFixedWidth(140);
    // Measured with the label's own font, hence the text is set after the label exists; a name
    // wider than 140 pixels ends in an ellipsis and is whole in the tooltip.
    title->setText(title->fontMetrics().elidedText(name, Qt::ElideRight, 140));
    setPlainToolTip(title, name);
    layout->addWidget(title);
    QLabel *env = note(json::scalarText(run, "env"), line);
    env->setWordWrap(false);
    env->setFixedWidth(40);
    layout->addWidget(env);
    const QString status = json::scalarText(run, "status");
    QString tone;
    // One call gives both the text to show and, through the pointer, the tone that toneColour()
    // turns into a colour.
    const QString statusText = InfraJobs::runStatusLabel(status, &tone);
    const QColor colour = toneColour(tone);
    QLabel *statusLabel = label(statusText, line, 13, &colour);
    statusLabel->setObjectName(QStringLiteral("infraRunStatus"));
    // Keeps the tone's name on the widget, where it can be read back without comparing colours.
    statusLabel->setProperty("tone", tone);
    statusLabel->setWordWrap(false);
    layout->addWidget(statusLabel);
    QLabel *started = note(InfraJobs::runStartText(json::scalarText(run, "started_at")), line);
    started->setObjectName(QStringLiteral("infraRunStarted"));
    started->setWordWrap(false);
    layout->addWidget(started);
    layout->addStretch(1);
    // The run is copied into the handler, as the reference points into the constructor's local
    // list. The console is offered to everyone, whatever the run's status.
    QPushButton *console = button(QStringLiteral("Консоль"), QStringLiteral("infra.job.console"),
                                  [this, run] { runDetached(_state->jobs().openConsole(run), "job console"); }, line, "text");
    console->setObjectName(QStringLiteral("infraRunConsole"));
    layout->addWidget(console);
    // The raw status is compared, not the translated label. Stopping needs both a run in progress
    // and the right to edit.
    if (status == QLatin1String("running") && _state->canEdit()) {
        QPushButton *stop = iconButton(TrelkIcon::StopSquare, QStringLiteral("Остановить"), QStringLiteral("infra.job.stop"),
                                       [this, run] { runDetached(_state->jobs().stopJob(run), "job stop"); }, line);
        stop->setObjectName(QStringLiteral("infraRunStop"));
        layout->addWidget(stop);
    }
    return line;
}
