/*
 * Shows the user's calendar colour as a dot with a button to change it, and builds the dialog of
 * swatches behind that button. The tile owns a MyColorState and hands it two functions: one opens
 * pickMyColor(), the other shows a failed save in a snack bar. A click runs the state's change(),
 * and the state's change signal brings the new colour back to the dot through _refresh().
 * colorDot() draws both the tile's dot and the swatches.
 */
#include "ui/admin/my_color_tile.h"

#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/my_color_state.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/flow_layout.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/snack_bar.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

QPixmap colorDot(const QColor &colour, int size, bool checked, qreal ratio)
{
    // The pixmap is sized in device pixels but painted in logical ones: size 28 at ratio 2.0 gives
    // 56 by 56 pixels, while the code below still draws in a 28 by 28 square.
    QPixmap picture(QSize(size, size) * ratio);
    picture.setDevicePixelRatio(ratio);
    // A new pixmap holds undefined pixels, so the corners around the circle must be cleared first.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, size, size));
    if (checked) {
        QPen pen(Qt::white, 2.5);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // The tick is given in fractions of the size, so it scales with the dot: at size 28 its
        // lowest point is about (12.3, 19.0).
        painter.drawPolyline(QPolygonF({QPointF(size * 0.28, size * 0.52), QPointF(size * 0.44, size * 0.68), QPointF(size * 0.74, size * 0.36)}));
    }
    return picture;
}

} // namespace

MyColorTile::MyColorTile(QString colorKey, QString dialogTitle, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new MyColorState(std::move(colorKey), std::move(dialogTitle), this))
{
    setObjectName(QStringLiteral("myColorTile"));
    // Both functions are kept by the state and can be called after a long wait, so they hold weak
    // pointers; pickMyColor() answers a vanished navigator with no choice.
    const QPointer<Navigator> over = navigator;
    const QPointer<QWidget> anchor = this;
    _state->setPicker([over](QStringList palette, QString current, QString title) { return pickMyColor(over, palette, current, title); },
                      [anchor](QString text) {
                          if (anchor)
                              showSnackBar(anchor, text);
                      });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    _dot = new QLabel(this);
    _dot->setObjectName(QStringLiteral("myColorTile.dot"));
    _dot->setFixedSize(24, 24);
    row->addWidget(_dot, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(QStringLiteral("Мой цвет проекта в календаре"), 14, this));
    QLabel *about = plainLabel(QStringLiteral("Встречи и задачи проекта в календаре «Планёрки» — этим цветом. Только для вас, на всех ваших устройствах."),
                               12, this);
    setStyleRole(about, "role", QStringLiteral("muted"));
    texts->addWidget(about);
    row->addLayout(texts, 1);
    auto *change = new QPushButton(QStringLiteral("Сменить"), this);
    change->setObjectName(QStringLiteral("color.open"));
    change->setAutoDefault(false);
    row->addWidget(change, 0, Qt::AlignVCenter);
    connect(change, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("color.open"), [this] { runDetached(_state->change(), "calendar colour"); }));
    // Connected before the load starts, so its result cannot be missed. Until then _refresh()
    // paints the default grey, because the current colour is still empty.
    connect(_state, &Notifier::changed, this, &MyColorTile::_refresh);
    _refresh();
    runDetached(_state->load(), "calendar colour");
}

void MyColorTile::_refresh()
{
    _dot->setPixmap(colorDot(colorFromHex(_state->current()), 24, false, devicePixelRatioF()));
    _dot->setToolTip(_state->current());
}

QCoro::Task<std::optional<QString>> pickMyColor(Navigator *navigator, QStringList palette, QString current, QString title)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("color-picker"), title, 10);
    auto *swatches = new QWidget(dialog);
    swatches->setFixedWidth(320);
    auto *flow = new FlowLayout(swatches, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // Shared by the click handlers and this coroutine, so the choice can still be read after the
    // dialog has closed.
    auto chosen = std::make_shared<QString>();
    for (const QString &entry : palette) {
        auto *swatch = new QPushButton(swatches);
        swatch->setObjectName(QStringLiteral("color-picker.swatch"));
        swatch->setFlat(true);
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then pick a
        // colour.
        swatch->setAutoDefault(false);
        swatch->setFixedSize(28, 28);
        swatch->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; border-radius: 14px; min-height: 0px; }"));
        swatch->setIconSize(QSize(28, 28));
        // The tick ignores letter case, so "#3b82f6" marks "#3B82F6"; a missing "#" would still
        // count as a difference, though colorFromHex() paints both alike.
        swatch->setIcon(QIcon(colorDot(colorFromHex(entry), 28, entry.compare(current, Qt::CaseInsensitive) == 0, 2.0)));
        swatch->setToolTip(entry);
        flow->addWidget(swatch);
        QObject::connect(swatch, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("color-picker.pick"), [dialog, chosen, entry] {
                             *chosen = entry;
                             // The choice is stored before accept(), since the waiting code reads
                             // it once the dialog has finished.
                             dialog->accept();
                         }));
    }
    column->addWidget(swatches);
    QLabel *about = plainLabel(QStringLiteral("Только для вас — на всех ваших устройствах одинаковый."), 12, dialog);
    setStyleRole(about, "role", QStringLiteral("muted"));
    about->setFixedWidth(320);
    column->addWidget(about);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    close->setObjectName(QStringLiteral("color-picker.close"));
    setStyleRole(close, "variant", QStringLiteral("text"));
    close->setAutoDefault(false);
    buttons->addWidget(close);
    column->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("color-picker")));
    const int answer = co_await std::move(showing);
    // "Закрыть" rejects the dialog. An accepted but empty palette entry also counts as no choice,
    // so change() saves nothing.
    if (answer != QDialog::Accepted || chosen->isEmpty())
        co_return std::nullopt;
    co_return *chosen;
}
