#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The PDF of a prototype: A4 portrait pages, one picture each under an optional header line. Pages are
// collected as PNG bytes on the UI thread and drawn on a worker.
class MockupPdf {
public:
    static constexpr qreal margin = 16; // points
    static constexpr qreal headerPoints = 9;
    static constexpr int headerGrey = 97;
    static const QString siteName;

    // `title` leads every header line: the project and the version.
    explicit MockupPdf(QString title, std::optional<QByteArray> font = {}) : _title(std::move(title)), _font(std::move(font)) {}

    void addPage(QByteArray bytes, QString caption);
    qsizetype pageCount() const { return _pages.size(); }
    bool hasHeader() const { return _font.has_value(); }
    // Off the UI thread: the document's bytes. Throws AppError when nothing could be drawn.
    QByteArray render() const;

    // The font files looked for, in order.
    static QStringList fontFiles();
    // Off the UI thread: the first file of the list that reads as a TrueType font.
    static std::optional<QByteArray> _pdfFont(const QStringList &files = fontFiles());

private:
    struct Page {
        QByteArray png;
        QString caption;
    };
    QString _title;
    std::optional<QByteArray> _font;
    QList<Page> _pages;
};

// The export's file names.
namespace mockupexport {
// "Прототип — <name>, версия <n>.<extension>" by the file layer's one local-name rule for the folder it
// goes into: the name without the characters file systems refuse, cut before the version when too long.
QString suggestedName(const QString &title, const QString &projectName, int version, const QString &extension, const QString &folder = {});
// The typed path with the extension once, in whatever case it was typed.
QString withExtension(const QString &path, const QString &extension);
} // namespace mockupexport

// The PNG of the widget named `key` under `root`, at pixel ratio 2, once the frame just asked for has
// been laid out and painted; nothing when there is no such widget.
QCoro::Task<std::optional<QByteArray>> snapWidget(QWidget *root, QString key);
