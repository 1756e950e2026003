/*
 * Shows the agent's questions as a scrolling list of option tiles with a free text field each, and
 * hands the answers back through a coroutine. Clicks and typing go into the QuestionsDialogState
 * the dialog owns; its change signal switches the answer button, while the tiles of a question are
 * built anew after each tap on one of them. The dialog isn't modal, so a filter on the whole
 * application, installed while it is shown, turns a press on the parent's window into a rejection.
 * showQuestionsDialog waits for the end and reads the state only after an acceptance.
 */
#include "ui/interviews/questions_dialog.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/navigator.h"
#include "ui/common/option_tile.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/interviews/interview_widgets.h"
#include "ui/interviews/questions_dialog_state.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// A window of 1280 by 720 gives 720 by 656: the width 1216 is cut to 720, while the height 656
// already lies between 320 and 660. Below 384 pixels the lower bound wins, so a window 350 wide
// still gets a dialog 320 wide.
QSize QuestionsDialog::sizeFor(QSize window)
{
    return {std::clamp(window.width() - 64, 320, 720), std::clamp(window.height() - 64, 320, 660)};
}

QuestionsDialog::QuestionsDialog(QList<AgentQuestion> questions, QWidget *parent)
    : QDialog(parent), _state(new QuestionsDialogState(std::move(questions), this))
{
    setObjectName(QStringLiteral("questions"));
    setWindowTitle(QStringLiteral("Агент спрашивает"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 14);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(interviewIcon(TrelkIcon::Help, 22, this, TrelkTokens::current().accent()));
    QLabel *title = plainLabel(QStringLiteral("Агент спрашивает"), 17, this, false);
    title->setFont(sizedFont(title->font(), 17, QFont::DemiBold));
    head->addWidget(title, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("questions.close-icon"));
    close->setAutoRaise(true);
    setPlainToolTip(close, QStringLiteral("Закрыть"));
    close->setIcon(trelkIcon(TrelkIcon::Close, TrelkTokens::current().muted(), 18));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    head->addWidget(close);
    column->addLayout(head);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    auto *blocks = new QVBoxLayout(list);
    blocks->setContentsMargins(0, 0, 6, 0);
    blocks->setSpacing(18);
    // The reference holds for the whole loop, since the state fills its question list in its
    // constructor and doesn't change it later.
    const QList<AgentQuestion> &all = _state->questions();
    for (int i = 0; i < all.size(); ++i) {
        const AgentQuestion &question = all[i];
        auto *block = new QVBoxLayout;
        block->setSpacing(6);
        if (!question.header.isEmpty()) {
            QLabel *tag = plainLabel(question.header, 11, list, false);
            tag->setObjectName(QStringLiteral("questions.tag"));
            tag->setContentsMargins(8, 2, 8, 2);
            const TrelkTokens tokens = TrelkTokens::current();
            tag->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; }")
                                   .arg(tokens.accentSoft().name(), tokens.legible(tokens.accent(), tokens.accentSoft()).name()));
            block->addWidget(tag, 0, Qt::AlignLeft);
        }
        QLabel *text = plainLabel(question.question, 14, list);
        text->setFont(sizedFont(text->font(), 14, QFont::DemiBold));
        block->addWidget(text);
        if (question.multiSelect) {
            QLabel *note = plainLabel(QStringLiteral("можно выбрать несколько"), 12, list);
            setStyleRole(note, "role", QStringLiteral("muted"));
            block->addWidget(note);
        }
        auto *options = new QVBoxLayout;
        options->setSpacing(6);
        block->addLayout(options);
        // One layout per question, appended in question order, so that the index of a question is
        // also the index of its rows. It must be in the list before _options(i) below looks it up.
        _optionRows << options;
        auto *own = new QLineEdit(list);
        own->setObjectName(QStringLiteral("questions.own"));
        own->setPlaceholderText(QStringLiteral("Свой ответ"));
        setPlainToolTip(own, QStringLiteral("Свой ответ"));
        // The index is captured by value, as the loop variable is gone when the user types. Typing
        // doesn't touch the picked tiles: even with a single choice the answer can hold a picked
        // label and an own text together.
        connect(own, &QLineEdit::textChanged, this, [this, i](const QString &typed) { _state->setOwn(i, typed); });
        block->addWidget(own);
        blocks->addLayout(block);
        _options(i);
    }
    blocks->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto *foot = new QHBoxLayout;
    foot->setSpacing(8);
    QLabel *hint = plainLabel(QStringLiteral("Выберите вариант или напишите свой — ответ уйдёт агенту."), 12, this);
    setStyleRole(hint, "role", QStringLiteral("muted"));
    foot->addWidget(hint, 1);
    auto *dismiss = new QPushButton(QStringLiteral("Закрыть"), this);
    dismiss->setObjectName(QStringLiteral("questions.close"));
    setStyleRole(dismiss, "variant", QStringLiteral("text"));
    connect(dismiss, &QPushButton::clicked, this, &QDialog::reject);
    foot->addWidget(dismiss);
    _answer = new QPushButton(QStringLiteral("Ответить"), this);
    _answer->setObjectName(QStringLiteral("questions.answer"));
    setStyleRole(_answer, "variant", QStringLiteral("filled"));
    connect(_answer, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("questions.answer"), [this] { accept(); }));
    foot->addWidget(_answer);
    column->addLayout(foot);

    // The state sends nothing while it is built, so the button is also set once by hand. With two
    // questions it stays disabled until both have an answer; with an empty list it is enabled from
    // the start.
    connect(_state, &Notifier::changed, this, [this] { _answer->setEnabled(_state->_ready()); });
    _answer->setEnabled(_state->_ready());
    // The room is that of the parent's top-level window, then the primary screen's free area, and
    // 1280 by 720 when there is no screen either.
    const QWidget *window = parent ? parent->window() : nullptr;
    const QSize room = window ? window->size() : (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableSize() : QSize(1280, 720));
    resize(sizeFor(room));
}

// If a visible dialog is destroyed, the base destructor hides it when the setVisible override can
// no longer be called, so the filter is taken off here. Removing one that isn't installed does
// nothing.
QuestionsDialog::~QuestionsDialog() { qApp->removeEventFilter(this); }

// Throws away the tiles of one question and builds them from the state. The other questions keep
// their widgets, and the own answer field stands outside these rows, so its text and focus
// survive.
void QuestionsDialog::_options(int question)
{
    QVBoxLayout *rows = _optionRows[question];
    // takeAt hands the layout item over to the caller but not the widget in it, hence the two
    // separate deletions.
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *tile = item->widget()) {
            // This may run inside the click of the very tile being removed, so the tile is deleted
            // by the event loop later. Until then hiding keeps it from showing beside its
            // replacement.
            tile->hide();
            tile->deleteLater();
        }
        delete item;
    }
    const AgentQuestion &asked = _state->questions()[question];
    const QStringList &picked = _state->picked(question);
    for (const QuestionOption &option : asked.options) {
        // A copy for the callback, which runs long after the loop. Picks are kept by label, so two
        // options of one question with the same label would be marked together.
        const QString label = option.label;
        auto *tile = new OptionTile(label, option.description, picked.contains(label), asked.multiSelect,
                                    Telemetry::on(QStringLiteral("questions.option"), [this, question, label] {
                                        // The pick has to change first, because _options reads the
                                        // picked labels again to mark the new tiles.
                                        _state->_tap(question, label);
                                        _options(question);
                                    }));
        tile->setObjectName(QStringLiteral("questions.option"));
        rows->addWidget(tile);
    }
}

// show(), hide() and the closing of a dialog all pass through this virtual method, so the filter
// is in place just while the dialog is visible.
void QuestionsDialog::setVisible(bool visible)
{
    // Not modal: a tap on the window beside it is what closes it.
    if (visible) {
        // Set before the base call, because a new modality has no effect on a window that is
        // already visible.
        setWindowModality(Qt::NonModal);
        // On the application object the filter sees events for all widgets, including those of the
        // window beside the dialog. Installing it again on a repeated show doesn't make it run
        // twice.
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
    QDialog::setVisible(visible);
}

bool QuestionsDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The type check also guards the cast: the application filter gets events of objects that
    // aren't widgets, such as native windows.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        const QWidget *window = static_cast<QWidget *>(watched)->window();
        // Presses inside the dialog or in some third window pass through. Without a parent widget
        // no press outside closes the dialog.
        if (window != this && parentWidget() && window == parentWidget()->window()) {
            // Taken off before reject(), so that events sent during the closing don't come back
            // here. Returning true swallows the press, so the control under the pointer doesn't
            // react to the tap that closes the dialog.
            qApp->removeEventFilter(this);
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QCoro::Task<std::optional<QList<QStringList>>> showQuestionsDialog(QWidget *context, QList<AgentQuestion> questions)
{
    Navigator *navigator = appNavigator();
    if (!navigator)
        co_return std::nullopt;
    // context is read only here, before the wait, so it may be gone when the answer comes.
    auto *dialog = new QuestionsDialog(std::move(questions), context ? context->window() : nullptr);
    // The dialog can be destroyed while the coroutine waits, for instance together with its parent
    // window; the pointer is then null and the result is nothing.
    const QPointer<QuestionsDialog> shown(dialog);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("questions")));
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted || !shown)
        co_return std::nullopt;
    // The answers are built as a value, so they don't depend on the dialog after this line.
    co_return shown->state().result();
}
