// The yardstick of bench_start_up: a bare Qt window that says when its content first paints, the way
// the runner does.
#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QMainWindow>

Q_LOGGING_CATEGORY(lcStartUp, "trelk.startup", QtWarningMsg)

namespace {

class Content final : public QWidget {
protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            qCInfo(lcStartUp, "first frame");
        }
        return QWidget::event(event);
    }

private:
    bool painted_ = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Trelk Helper"));
    window.setGeometry(10, 10, 1280, 720);
    window.setCentralWidget(new Content);
    window.show();
    return app.exec();
}
