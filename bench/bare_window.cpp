// The yardstick of bench_start_up: a bare Qt window that says when its content first paints, the way
// the runner does. With "--tabs" its content is a tab widget whose shown tab holds a list of 100 rows,
// the yardstick of a signed-in start with one project tab.
#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QTabWidget>
#include <QVBoxLayout>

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
    auto *content = new Content;
    if (QCoreApplication::arguments().contains(QStringLiteral("--tabs"))) {
        auto *tabs = new QTabWidget;
        auto *rows = new QListWidget;
        for (int row = 1; row <= 100; ++row)
            rows->addItem(QStringLiteral("Строка %1").arg(row));
        tabs->addTab(new QWidget, QStringLiteral("Проекты"));
        tabs->addTab(rows, QStringLiteral("Проект"));
        tabs->setCurrentIndex(1);
        (new QVBoxLayout(content))->addWidget(tabs);
    }
    window.setCentralWidget(content);
    window.show();
    return app.exec();
}
