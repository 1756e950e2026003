/*
 * Builds the recording block as a column of two device pickers, a microphone check row and a
 * verdict line, and keeps no choice of its own. User actions go to the state object as coroutines
 * started through runDetached. The state answers with its changed signal, and _refresh then sets
 * the widgets again from the state's getters. Because the flow runs one way, a picker shows what
 * the settings hold, not merely what was last clicked.
 */
#include "ui/meetings/recording_settings.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/wrap_combo_box.h"
#include "ui/meetings/recording_settings_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor verdictGreen(0x2A, 0x9D, 0x67);
const QColor verdictRed(0xBE, 0x22, 0x2A);

} // namespace

// The state is a child of the widget, so it lives as long as the widgets that read it. _refresh
// comes last because it touches every member widget made above it.
RecordingSettings::RecordingSettings(QWidget *parent)
    : QWidget(parent), _state(new RecordingSettingsState(AppSettings::instance(), this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *pickers = new QVBoxLayout;
    pickers->setSpacing(4);
    column->addLayout(pickers);
    pickers->addWidget(new QLabel(QStringLiteral("Устройство общей дорожки"), this));
    _main = _picker(QStringLiteral("Устройство общей дорожки"), false);
    pickers->addWidget(_main);
    pickers->addSpacing(4);
    pickers->addWidget(new QLabel(QStringLiteral("Устройство дорожки ответа"), this));
    _answer = _picker(QStringLiteral("Устройство дорожки ответа"), true);
    pickers->addWidget(_answer);

    auto *row = new FlowLayout(nullptr, 10);
    _check = new QPushButton(this);
    _check->setObjectName(QStringLiteral("settings.mic.check"));
    connect(_check, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("settings.mic.check"), [this] { runDetached(_state->runCheck(), "microphone check"); }));
    _listening = new SmallSpinner(this, 16);
    auto *checkRow = new QHBoxLayout;
    checkRow->setSpacing(6);
    checkRow->addWidget(_listening);
    checkRow->addWidget(_check);
    // The spinner and the button share one holder widget, so the flow layout treats them as a
    // single item and cannot wrap the line between them.
    auto *checkBox = new QWidget(this);
    checkBox->setLayout(checkRow);
    checkRow->setContentsMargins(0, 0, 0, 0);
    _openSettings = new QPushButton(QStringLiteral("Открыть настройки"), this);
    _openSettings->setObjectName(QStringLiteral("settings.mic.settings"));
    setStyleRole(_openSettings, "variant", QStringLiteral("tonal"));
    connect(_openSettings, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("settings.mic.settings"), [] { MicCheck::openSettings(); }));
    row->addWidget(checkBox);
    row->addWidget(_openSettings);
    column->addLayout(row);
    _verdict = plainLabel(QString(), 12, this);
    _verdict->setObjectName(QStringLiteral("micVerdict"));
    column->addWidget(_verdict);
    QLabel *note = plainLabel(QStringLiteral("Общая дорожка пишет микрофон: в неё попадают оба голоса — ваш и заказчика из колонок. Дорожке "
                                             "ответа можно назначить виртуальное устройство системного звука (BlackHole, VB-Cable): тогда "
                                             "ваш голос в неё не попадает вовсе. Без этого дорожка ответа пишется с того же микрофона, а "
                                             "ваш голос из неё убирает кнопка «Я говорю»."),
                              12, this);
    setStyleRole(note, "role", QStringLiteral("muted"));
    column->addWidget(note);

    connect(_state, &Notifier::changed, this, &RecordingSettings::_refresh);
    _refresh();
}

WrapComboBox *RecordingSettings::_picker(const QString &label, bool answer)
{
    auto *picker = new WrapComboBox(this);
    // A device's long name wraps in the field instead of widening the panel.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(12);
    picker->setAccessibleName(label);
    picker->setObjectName(answer ? QStringLiteral("answerDevice") : QStringLiteral("mainDevice"));
    // The flag is captured by value when the picker is made, so one handler body serves both
    // tracks and each picker writes to its own setting.
    const auto choose = Telemetry::onArg<QString>(QStringLiteral("settings.device"), [this, answer](QString id) {
        runDetached(answer ? _state->setAnswer(id) : _state->setMain(id), "recording device");
    });
    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so showing a
    // saved device does not write it back to the settings. The first entry carries an empty id,
    // which stands for the system default.
    connect(picker, &QComboBox::activated, this, [picker, choose](int index) { choose(picker->itemData(index).toString()); });
    return picker;
}

// Two listed devices make three entries, since the system default comes first. A new picker has no
// entries, which differs even from the one entry of an empty device list, so the first call fills
// it before any device is known.
void RecordingSettings::_fill(WrapComboBox *picker, const QString &shown)
{
    // The entries change only with the listed devices; the choice follows the settings.
    if (picker->count() != _state->devices().size() + 1) {
        const QSignalBlocker quiet(picker);
        picker->clear();
        picker->addItem(QStringLiteral("Системное по умолчанию"), QString());
        for (const InputDevice &device : _state->devices())
            picker->addItem(device.label, device.id);
    }
    // findData gives -1 for an id that is not among the entries, and max turns that into 0, the
    // system default.
    const int index = std::max(0, picker->findData(shown));
    if (picker->currentIndex() != index) {
        const QSignalBlocker quiet(picker);
        picker->setCurrentIndex(index);
    }
}

void RecordingSettings::_refresh()
{
    _fill(_main, _state->shownMain());
    _fill(_answer, _state->shownAnswer());
    const bool checking = _state->checking();
    _listening->setVisible(checking);
    _check->setEnabled(!checking);
    _check->setText(checking ? QStringLiteral("Слушаю…") : QStringLiteral("Проверить микрофон"));
    _check->setIcon(checking ? QIcon() : trelkIcon(TrelkIcon::PersonVoice, TrelkTokens::current().accent(), 18));
    const std::optional<MicCheckResult> &result = _state->result();
    // Offered only after a finished check that went wrong; a running check hides the button again.
    _openSettings->setVisible(!checking && result && result->verdict != MicVerdict::ok);
    if (checking) {
        _verdict->setText(QStringLiteral("Скажите что-нибудь — слушаю две секунды"));
        // Removes the colour an earlier verdict put on the label, so that the muted role alone
        // styles the prompt.
        _verdict->setStyleSheet(QString());
        setStyleRole(_verdict, "role", QStringLiteral("muted"));
    } else if (result) {
        _verdict->setText(MicCheck::explain(*result));
        setStyleRole(_verdict, "role", QString());
        _verdict->setStyleSheet(QStringLiteral("color: %1;").arg((result->verdict == MicVerdict::ok ? verdictGreen : verdictRed).name()));
    }
    // Hidden until the first check starts. The prompt then gives way to the verdict, which stays
    // until the next check resets it.
    _verdict->setVisible(checking || result);
}
