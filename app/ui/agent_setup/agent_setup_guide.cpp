// The guide's frame: the intro, the Git card, the step rows over their bodies and the note.
#include "ui/agent_setup/agent_setup_guide.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/agent_setup.h"
#include "ui/agent_setup/agent_setup_guide_check.h"
#include "ui/agent_setup/agent_setup_guide_git.h"
#include "ui/agent_setup/agent_setup_guide_install.h"
#include "ui/agent_setup/agent_setup_guide_ready.h"
#include "ui/agent_setup/agent_setup_guide_sign_in.h"
#include "ui/agent_setup/agent_setup_guide_widgets.h"
#include "ui/agent_setup/setup_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int stepIconSize = 20;

// refresh() compares these numbers to tell finished steps from coming ones, so the values of
// SetupStep must rise in the order in which the steps are shown.
int stepOrder(SetupStep step) { return int(step); }

// An id other than "codex" and "kimi" gets the Claude Code text.
QString introOf(const QString &id)
{
    if (id == QLatin1String("codex"))
        return QStringLiteral("Codex — программист-помощник от OpenAI (Codex CLI). Trelk Helper сам запускает его на этом компьютере, а "
                              "работает он по вашей подписке ChatGPT или по ключу API OpenAI. Нужна именно программа codex — приложение "
                              "ChatGPT для рабочего стола не подойдёт.");
    if (id == QLatin1String("kimi"))
        return QStringLiteral("Kimi Code — программист-помощник от Moonshot AI (Kimi Code CLI). Trelk Helper сам запускает его на этом "
                              "компьютере, а работает он по вашей подписке Kimi Code.");
    return QStringLiteral("Claude Code — программист-помощник от Anthropic. Trelk Helper сам запускает его на этом компьютере, а работает "
                          "он по вашей подписке Claude. Нужна именно программа claude, приложение Claude для рабочего стола не "
                          "подойдёт — мастер поставит что нужно.");
}

} // namespace

// Widgets appear in the order in which they are added to _column here, and addStep() appends its
// row there as well. Each body is made as a child of the guide first and moves into its row in
// addStep().
AgentSetupGuide::AgentSetupGuide(AgentSetup &setup, QWidget *parent) : QWidget(parent), _setup(&setup), _column(new QVBoxLayout(this))
{
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    _intro = setupLabel(introOf(setup.recipe().id()), 13, this);
    _intro->setObjectName(QStringLiteral("intro"));
    _column->addWidget(_intro);
    _git = new AgentSetupGitCard(*this, setup);
    _column->addWidget(_git);
    _check = new AgentSetupCheckStep(setup, this);
    // The number serves the title and the row's object name; the SetupStep value is what refresh()
    // goes by.
    _steps << addStep(1, QStringLiteral("Проверка"), SetupStep::check, _check);
    _install = new AgentSetupInstallStep(*this, setup, this);
    _steps << addStep(2, QStringLiteral("Установка"), SetupStep::install, _install);
    _signIn = new AgentSetupSignInStep(*this, setup, this);
    _steps << addStep(3, QStringLiteral("Вход в аккаунт"), SetupStep::login, _signIn);
    _ready = new AgentSetupReadyStep(setup, this);
    _steps << addStep(4, QStringLiteral("Готово"), SetupStep::done, _ready);
    _note = setupLabel(QString(), 12, this);
    _note->setObjectName(QStringLiteral("note"));
    setStyleRole(_note, "role", QStringLiteral("muted"));
    _column->addWidget(_note);

    connect(&setup, &Notifier::changed, this, &AgentSetupGuide::refresh);
    // Both calls reach into the Git card and the step bodies, so they must stay below the creation
    // of all of them.
    paintIcons();
    refresh();
    // Every opening searches afresh, installers included: a quick check run elsewhere (the AI settings
    // window) knows nothing of winget and npm. A check, install wait or sign-in under way is left to finish.
    if (!setup.busy() && !setup.signIn().hasLoginProcess())
        runDetached(setup.detection().check(), "agent setup check");
}

AgentSetupGuide::~AgentSetupGuide() = default;

// Unlike refresh(), this does not test whether the setup still exists; it may be called only while
// the setup is alive.
AgentSetup &AgentSetupGuide::setup() const { return *_setup; }

// The text is also kept in _noteText, from which refresh() works out the visibility again. An
// empty text hides the label, so it leaves no gap at the bottom.
void AgentSetupGuide::setNote(const QString &text)
{
    _noteText = text;
    _note->setText(text);
    _note->setVisible(!text.isEmpty());
}

// Builds one row, with the icon at the left and the heading over the body, and returns the parts
// that refresh() changes later. The widgets belong to the row through Qt's parent links, so the
// returned pointers own nothing.
AgentSetupGuide::StepRow AgentSetupGuide::addStep(int number, const QString &title, SetupStep step, QWidget *body)
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("step%1").arg(number));
    auto *line = setupGuide::tightRow(row, 10);
    auto *icon = new QLabel(row);
    icon->setTextFormat(Qt::PlainText);
    icon->setFixedSize(stepIconSize, stepIconSize);
    line->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *heading = setupLabel(QString::number(number) + QStringLiteral(". ") + title, 14, row);
    heading->setObjectName(QStringLiteral("stepTitle"));
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(heading);
    // Changing the parent hides a widget; refresh() decides afterwards whether the body is shown.
    body->setParent(row);
    column->addWidget(body);
    line->addLayout(column, 1);
    _column->addWidget(row);
    return {step, icon, heading, body};
}

// The steps' colours follow the guide's palette: a palette change reaches the guide before its children.
void AgentSetupGuide::paintIcons()
{
    // The icons of the step rows are not painted here, because they also depend on the current
    // step; refresh() draws them.
    _git->paintIcons();
    _install->paintIcons();
    _signIn->paintIcons();
}

// Brings every row in line with the setup's current step. It runs on each change of the setup and
// of the palette, and does nothing once the setup has gone.
void AgentSetupGuide::refresh()
{
    if (!_setup)
        return;
    const AgentSetup &setup = *_setup;
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const int current = stepOrder(setup.step());
    for (const StepRow &row : std::as_const(_steps)) {
        // While the install step is current, the check step is done and gets a green check mark,
        // the install step a blue filled mark, and the sign-in and ready steps a grey empty one.
        const int order = stepOrder(row.step);
        const bool done = order < current;
        const bool now = order == current;
        const TrelkIcon icon = done ? TrelkIcon::CheckCircle : now ? TrelkIcon::RadioOn : TrelkIcon::RadioOff;
        const QColor colour = done ? tokens.legible(setupColours::green) : now ? tokens.legible(setupColours::blue) : tokens.muted();
        row.icon->setPixmap(trelkPixmap(icon, stepIconSize, colour, devicePixelRatioF()));
        // An empty style sheet gives the title back its palette colour, so it follows the theme; a
        // coming step is set to the muted colour explicitly.
        row.title->setStyleSheet(done || now ? QString() : QStringLiteral("color: %1;").arg(tokens.muted().name()));
        // Finished steps stay open, so their results can still be read; only coming steps are
        // folded.
        row.body->setVisible(done || now);
    }
    _git->refresh();
    // Bodies of folded steps are refreshed too, so a step is up to date when it opens.
    _check->refresh();
    _install->refresh();
    _signIn->refresh();
    _ready->refresh();
    _note->setVisible(!_noteText.isEmpty());
}

// The note replaces the one shown before; an empty note hides the line.
void AgentSetupGuide::copy(const QString &text, const QString &note)
{
    QGuiApplication::clipboard()->setText(text);
    setNote(note);
}

void AgentSetupGuide::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The row icons and the muted titles carry fixed colours from the old palette, so both calls
    // are needed. The test of _setup is made here because paintIcons() has none of its own.
    if (event->type() == QEvent::PaletteChange && _setup) {
        paintIcons();
        refresh();
    }
}
