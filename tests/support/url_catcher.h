#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace testui {

// Stands in for the desktop's opener of those URL schemes while it lives, and keeps what it was handed.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(QStringList schemes) : _schemes(std::move(schemes))
    {
        for (const QString &scheme : _schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlCatcher() override
    {
        for (const QString &scheme : _schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> urls;

    // What was handed over, as texts.
    QStringList texts() const
    {
        QStringList shown;
        for (const QUrl &url : urls)
            shown << url.toString();
        return shown;
    }

public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }

private:
    QStringList _schemes;
};

} // namespace testui
