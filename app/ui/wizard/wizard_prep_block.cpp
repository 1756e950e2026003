#include "ui/wizard/wizard_doc_blocks.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/flow_layout.h"
#include "ui/common/plain_label.h"
#include "ui/wizard/doc_block_parts.h"
#include "ui/wizard/wizard_cards.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The question card's frame.
class PrepFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(TrelkTokens::of(palette()).isDark ? QColor(0xFF2A3543) : QColor(0xFFDBDEE3), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 6.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

WizardPrepQuestion::WizardPrepQuestion(std::function<void(QString, QString)> onAnswer, QWidget *parent)
    : QWidget(parent), _onAnswer(std::move(onAnswer))
{
    setObjectName(QStringLiteral("wizard.prep-question"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new PrepFrame(this);
    outer->addWidget(frame);
    _column = new QVBoxLayout(frame);
    _column->setContentsMargins(10, 16, 10, 10);
    _column->setSpacing(6);
    _answer = new QLineEdit(this);
    _answer->setObjectName(QStringLiteral("wizard.prep-question.field"));
    _answer->setPlaceholderText(QStringLiteral("Свой ответ"));
    _answer->setFont(sizedFont(_answer->font(), 13));
    _answer->hide();
}

void WizardPrepQuestion::setQuestion(const Json &question, bool enabled, bool dark)
{
    const QString key = QString::fromUtf8(json::dump(question)) + QString::number(enabled) + QString::number(dark);
    if (key == _shown)
        return;
    _shown = key;
    // The field stays: only the rest of the card is laid out again.
    _answer->setParent(this);
    _answer->hide();
    while (QLayoutItem *item = _column->takeAt(0)) {
        if (QWidget *widget = item->widget(); widget && widget != _answer) {
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout *layout = item->layout())
            while (QLayoutItem *inner = layout->takeAt(0)) {
                if (QWidget *widget = inner->widget(); widget && widget != _answer) {
                    widget->hide();
                    widget->deleteLater();
                }
                delete inner;
            }
        delete item;
    }
    QWidget *frame = _column->parentWidget();
    if (json::string(question, "blocking_scope") == QLatin1String("global"))
        _column->addWidget(new wizard::Chip(QStringLiteral("блокирует подготовку"), wizard::waiting, frame), 0, Qt::AlignLeft);
    _column->addWidget(docparts::selectable(json::asText(json::field(question, "summary")), frame));
    const QString state = json::string(question, "state");
    if (enabled && state == QLatin1String("open")) {
        const QString recommended = json::asText(json::field(question, "recommendation"));
        for (const Json &option : json::array(question, "options")) {
            if (!option.is_object())
                continue;
            const QString label = json::asText(json::field(option, "label"));
            auto *line = new QWidget(frame);
            auto *flow = new FlowLayout(line, 6);
            flow->setCentred(true);
            flow->setContentsMargins(0, 0, 0, 0);
            const auto answer = _onAnswer;
            QPushButton *choose = docparts::button(label, QStringLiteral("wizard.prep-question.option"), [answer, label] {
                if (answer)
                    answer(label, QString());
            }, true, line, "outlined", 13, QStringLiteral("Вариант ответа"));
            flow->addWidget(choose);
            if (const QString consequence = json::asText(json::field(option, "consequence")); !consequence.isEmpty()) {
                QLabel *what = docparts::line(consequence, line, 12, wizard::other);
                // A short note keeps to one line beside its button; only a long one wraps.
                what->setWordWrap(consequence.size() > 60);
                flow->addWidget(what);
            }
            if (!recommended.isEmpty() && recommended == label)
                flow->addWidget(new wizard::Chip(QStringLiteral("рекомендуем"), wizard::done, line));
            _column->addWidget(line);
        }
        auto *own = new QHBoxLayout;
        own->setSpacing(8);
        _answer->setParent(frame);
        _answer->show();
        own->addWidget(_answer, 1);
        const QPointer<QLineEdit> field(_answer);
        const auto answer = _onAnswer;
        own->addWidget(docparts::button(QStringLiteral("Ответить"), QStringLiteral("wizard.prep-question.answer"), [field, answer] {
            const QString text = field ? field->text().trimmed() : QString();
            if (!text.isEmpty() && answer)
                answer(QString(), text);
        }, true, frame));
        _column->addLayout(own);
    } else if (state == QLatin1String("answered")) {
        _column->addWidget(docparts::line(QStringLiteral("ответ получен"), frame, 13, wizard::done));
    }
}

QString WizardPrepBlock::key() const
{
    const Json *snapshot = _state->wizard();
    QStringList parts{_state->busy(), QString::number(_state->_allowed(QStringLiteral("prep"))),
                      _state->prep().prepRun() ? QString::fromUtf8(json::dump(*_state->prep().prepRun())) : QStringLiteral("-")};
    if (snapshot) {
        parts << QString::fromUtf8(json::dump(json::object(*snapshot, "board")));
        parts << json::textForm(snapshot->value("decisions_pending", Json(0)));
    }
    for (const Json &question : _state->prep().prepQuestions())
        parts << QString::fromUtf8(json::dump(question));
    return parts.join(QChar(0x1F));
}

void WizardPrepBlock::keep(QVBoxLayout *column)
{
    // The question cards keep what the user typed: they leave the column before it is emptied.
    for (const QPointer<WizardPrepQuestion> &card : std::as_const(_questions))
        if (card)
            column->removeWidget(card);
}

void WizardPrepBlock::build(QVBoxLayout *column)
{
    const Json *snapshot = _state->wizard();
    const Json board = snapshot ? json::object(*snapshot, "board") : Json::object();
    const std::optional<Json> &run = _state->prep().prepRun();
    const bool running = run && json::string(*run, "state") == QLatin1String("running");
    const QPointer<WizardScreenState> state(_state);
    column->setSpacing(6);
    if (_state->_allowed(QStringLiteral("prep"))) {
        QPushButton *start = docparts::button(QStringLiteral("Запустить подготовку"), QStringLiteral("wizard.prep.start"), [state] {
            if (state)
                runDetached(state->prep()._startPrep(), "wizard prep start");
        }, !running && _state->busy().isEmpty(), this, "tonal", 14);
        column->addWidget(start, 0, Qt::AlignLeft);
    }
    if (!running && run) {
        const bool failed = json::string(*run, "state") == QLatin1String("failed");
        QLabel *last = docparts::line(QStringLiteral("Последний запуск: ") + WizardPrep::_runLine(*run), this, 12, failed ? wizard::waiting : wizard::other);
        last->setObjectName(QStringLiteral("wizard.prep.last"));
        column->addWidget(last);
    }
    if (json::number(board, "epics") > 0) {
        QLabel *counts = docparts::line(QStringLiteral("Эпиков: %1 · задач закрыто %2 из %3")
                                            .arg(json::textForm(board.value("epics", Json(0))), json::textForm(board.value("done", Json(0))),
                                                 json::textForm(board.value("tasks", Json(0)))),
                                        this);
        counts->setObjectName(QStringLiteral("wizard.prep.board"));
        column->addWidget(counts);
    }
    if (const double pending = snapshot ? json::number(*snapshot, "decisions_pending") : 0; !running && pending > 0) {
        QLabel *line = docparts::line(QStringLiteral("Ответов на вопросы ждут внесения в документацию: %1 — их внесёт следующий запуск")
                                          .arg(json::textForm(snapshot->value("decisions_pending", Json(0)))),
                                      this, 12, wizard::other);
        line->setObjectName(QStringLiteral("wizard.prep.pending"));
        column->addWidget(line);
    }
    const QList<Json> &questions = _state->prep().prepQuestions();
    QHash<QString, QPointer<WizardPrepQuestion>> kept;
    if (!questions.isEmpty()) {
        column->addSpacing(8);
        column->addWidget(docparts::line(QStringLiteral("Вопросы разработчику"), this, 14, QColor(), QFont::DemiBold));
        const bool enabled = _state->_allowed(QStringLiteral("prep"));
        for (const Json &question : questions) {
            const QString id = json::asText(json::field(question, "id"));
            QPointer<WizardPrepQuestion> card = _questions.value(id);
            if (!card)
                card = new WizardPrepQuestion([state, id](QString option, QString answer) {
                    if (state)
                        runDetached(state->prep()._answerPrep(id, option, answer), "wizard prep answer");
                }, this);
            card->setQuestion(question, enabled, dark());
            card->show();
            column->addWidget(card);
            kept.insert(id, card);
        }
    }
    // Cards of questions no longer listed go with their fields.
    for (auto it = _questions.begin(); it != _questions.end(); ++it)
        if (it.value() && !kept.contains(it.key()))
            it.value()->deleteLater();
    _questions = kept;
}
