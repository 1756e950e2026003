/*
 * Shows the page that the state derives from the run, and rebuilds the page and its buttons only
 * when that page changes. A button calls the state, the state or the run announces a change, and
 * refresh() brings the dialog in line. Closing takes the same route: the state asks for it by
 * signal, the dialog accepts, and the coroutine that opened it reads the result from the state.
 */
#include "ui/code_docs/code_docs_wizard.h"

#include "core/trelk_tokens.h"
#include "services/code_docs/code_docs_run.h"
#include "services/platform_client/telemetry.h"
#include "ui/code_docs/code_docs_done_page.h"
#include "ui/code_docs/code_docs_review_page.h"
#include "ui/code_docs/code_docs_run_pages.h"
#include "ui/code_docs/code_docs_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_fit.h"
#include "ui/common/flow_layout.h"
#include "ui/common/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

CodeDocsWizard::CodeDocsWizard(CodeDocsWizardState *state, QWidget *parent) : QDialog(parent), _state(state)
{
    // The dialog takes ownership, so the state dies with it and the guards held on the state turn
    // null.
    _state->setParent(this);
    setWindowTitle(QStringLiteral("🧩 Документы из кода"));
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(14);
    outer->addWidget(codeDocsText(QStringLiteral("🧩 Документы из кода"), this, 18, true));
    _box = new QWidget(this);
    _box->setObjectName(QStringLiteral("codeDocsBox"));
    // One size for all pages, so moving between them does not resize the content box.
    _box->setFixedSize(contentSize);
    _boxLayout = new QVBoxLayout(_box);
    _boxLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new DialogBody(_box, this), 1);
    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("codeDocsButtons"));
    _buttons = new FlowLayout(buttons, 8);
    _buttons->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(buttons);
    connect(_state, &Notifier::changed, this, &CodeDocsWizard::refresh);
    connect(_state, &CodeDocsWizardState::closeRequested, this, &QDialog::accept);
    // Nothing is shown yet, so this first call builds the opening page and its buttons.
    refresh();
}

void CodeDocsWizard::refresh()
{
    const CodeDocsPage page = _state->page();
    Telemetry::wizardStep(_state, QStringLiteral("code-docs"), codeDocsPageName(page));
    // An empty optional differs from every page, which makes the first refresh build. The new
    // value must be stored before the two builders run, because both read it.
    if (_shown != page) {
        _shown = page;
        buildPage();
        buildButtons();
    } else if (auto *intro = qobject_cast<CodeDocsIntroPage *>(_page)) {
        // The page is kept and only its contents are updated. The done page has no branch here and
        // stays as it was built.
        intro->refresh();
    } else if (auto *running = qobject_cast<CodeDocsRunningPage *>(_page)) {
        running->refresh();
    } else if (auto *review = qobject_cast<CodeDocsReviewPage *>(_page)) {
        review->refresh();
    }
    // Set only while the intro buttons exist; buildButtons() resets it on each page change, and
    // the same holds for the save button below.
    if (_start) {
        _start->setEnabled(!_state->folder().isEmpty());
        // A failed run is shown on the intro page, so the same button then offers to read the code
        // again.
        _start->setText(_state->run().stage() == CodeDocsStage::failed ? QStringLiteral("Разобрать заново") : QStringLiteral("Разобрать код"));
    }
    if (_save) {
        // Counted from the current choice on each refresh, so a changed tick shows at once and an
        // empty choice disables the button.
        const int count = _state->choice().count();
        _save->setText(QStringLiteral("Записать отмеченное (") + QString::number(count) + QLatin1Char(')'));
        _save->setEnabled(count > 0);
    }
}

void CodeDocsWizard::buildPage()
{
    if (_page) {
        // Out of the tree at once, deleted later: a control on it may be what got here.
        _page->hide();
        _page->setParent(nullptr);
        _page->deleteLater();
    }
    switch (*_shown) {
    case CodeDocsPage::intro:
        _page = new CodeDocsIntroPage(_state, _box);
        break;
    case CodeDocsPage::running:
        _page = new CodeDocsRunningPage(_state, _box);
        break;
    case CodeDocsPage::review:
        _page = new CodeDocsReviewPage(_state, _box);
        break;
    case CodeDocsPage::done:
        _page = new CodeDocsDonePage(_state, _box);
        break;
    }
    // Gives names such as "page:review".
    _page->setObjectName(QStringLiteral("page:") + codeDocsPageName(*_shown));
    _boxLayout->addWidget(_page);
    _page->show();
}

// Puts the button into the flow layout's widget and connects its click. With an empty action the
// handler is connected as it is, otherwise Telemetry wraps it under that action name.
QPushButton *CodeDocsWizard::addButton(const QString &text, const char *name, const char *variant, const QString &action, std::function<void()> onClick,
                                       std::optional<TrelkIcon> icon)
{
    auto *button = new QPushButton(text, _buttons->parentWidget());
    button->setObjectName(QString::fromLatin1(name));
    setStyleRole(button, "variant", QString::fromLatin1(variant));
    if (icon) {
        const TrelkTokens tokens = TrelkTokens::of(palette());
        // The filled variant takes the colour meant for use on the accent, the others the accent
        // itself.
        button->setIcon(trelkIcon(*icon, QLatin1String(variant) == QLatin1String("filled") ? tokens.onAccent() : tokens.accent(), 18));
    }
    connect(button, &QPushButton::clicked, this, action.isEmpty() ? onClick : Telemetry::on(action, onClick));
    _buttons->addWidget(button);
    return button;
}

// The main button comes last.
void CodeDocsWizard::buildButtons()
{
    // takeAt() hands over the layout item, which is deleted here, but deleting it does not delete
    // its widget. The widget is detached at once and deleted later, since the click being handled
    // may come from one of these buttons.
    while (QLayoutItem *item = _buttons->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // Both pointed at buttons that were just given up; only the page that has such a button sets
    // its pointer again.
    _start = nullptr;
    _save = nullptr;
    // The click handlers hold the state through a guard and do nothing once it is gone. act()
    // turns a state method without arguments into such a handler.
    QPointer<CodeDocsWizardState> guard = _state;
    const auto act = [guard](void (CodeDocsWizardState::*what)()) {
        return [guard, what] {
            if (guard)
                (guard->*what)();
        };
    };
    switch (*_shown) {
    case CodeDocsPage::intro:
        addButton(QStringLiteral("Отмена"), "codeDocsCancel", "text", {}, act(&CodeDocsWizardState::cancel));
        _start = addButton(QStringLiteral("Разобрать код"), "codeDocsStart", "filled", QStringLiteral("code-docs.start"), act(&CodeDocsWizardState::start),
                           TrelkIcon::Search);
        break;
    case CodeDocsPage::running:
        addButton(QStringLiteral("Остановить"), "codeDocsStop", "text", QStringLiteral("code-docs.stop"), act(&CodeDocsWizardState::stop));
        addButton(QStringLiteral("Свернуть"), "codeDocsMinimize", "tonal", QStringLiteral("code-docs.minimize"), act(&CodeDocsWizardState::minimize),
                  TrelkIcon::Minimize);
        break;
    case CodeDocsPage::review:
        addButton(QStringLiteral("Не записывать"), "codeDocsDiscard", "text", QStringLiteral("code-docs.discard"), act(&CodeDocsWizardState::discard));
        addButton(QStringLiteral("Решить позже"), "codeDocsLater", "text", QStringLiteral("code-docs.later"), act(&CodeDocsWizardState::later));
        _save = addButton(QStringLiteral("Записать отмеченное (0)"), "codeDocsSave", "filled", QStringLiteral("code-docs.save"),
                          act(&CodeDocsWizardState::save), TrelkIcon::Save);
        break;
    case CodeDocsPage::done:
        // finish() takes an argument, so act() cannot wrap it. This button closes the wizard
        // without a result.
        addButton(QStringLiteral("Готово"), "codeDocsDone", "text", {}, [guard] {
            if (guard)
                guard->finish(std::nullopt);
        });
        break;
    }
}

// The strings are taken by value, so the coroutine owns them whatever the caller does with its
// own. Without a navigator no dialog is made and the answer is empty.
QCoro::Task<std::optional<QString>> showCodeDocsWizard(Navigator *navigator, QString project, QString folder)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new CodeDocsWizard(new CodeDocsWizardState(std::move(project), std::move(folder)));
    // Taken before the dialog is shown, because the dialog may be deleted, and the state with it,
    // by the time the wait ends.
    QPointer<CodeDocsWizardState> guard = dialog->state();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("code-docs")));
    (void)co_await std::move(showing);
    if (!guard)
        co_return std::nullopt;
    co_return guard->result();
}
