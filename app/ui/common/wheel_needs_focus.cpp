#include "ui/common/wheel_needs_focus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QWheelEvent>

namespace {

class WheelNeedsFocus final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto *control = qobject_cast<QWidget *>(watched);
        if (!control || control->hasFocus() || (!qobject_cast<QComboBox *>(control) && !qobject_cast<QAbstractSpinBox *>(control)))
            return false;
        // Those that hold it get the wheel as if the control were not there, each until one takes it (a
        // sent event is not passed on by the application, as a real one is).
        const auto *wheel = static_cast<QWheelEvent *>(event);
        for (QWidget *holder = control->parentWidget(); holder; holder = holder->parentWidget()) {
            QWheelEvent passed(holder->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                               wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                               wheel->source(), wheel->pointingDevice());
            passed.ignore();
            QCoreApplication::sendEvent(holder, &passed);
            if (passed.isAccepted() || holder->isWindow())
                break;
        }
        return true;
    }
};

} // namespace

void installWheelNeedsFocus()
{
    static QPointer<WheelNeedsFocus> filter;
    if (filter || !qApp)
        return;
    filter = new WheelNeedsFocus(qApp);
    qApp->installEventFilter(filter);
}
