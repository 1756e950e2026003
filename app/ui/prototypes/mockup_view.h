#pragma once

#include "ui_kit/document.h"
#include "ui_kit/renderer.h"

#include <QString>
#include <QWidget>

#include <memory>

class MockupCanvas;
class QLabel;
class QScrollArea;
class QStackedLayout;

// One screen of a "blocks" prototype in a picture of its device: a phone with a status bar, or a wide
// panel for the web, on a grey surround that scrolls a long screen. Only the shown screen is laid out;
// the document is shared, never copied.
class MockupView : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        std::shared_ptr<const MockupDoc> document;
        QString screenId; // empty or unknown: the first screen
        // The callbacks and marks, passed to the renderer as they are; its platform is the screen's.
        MockupRenderer renderer;
        QString captureKey; // the object name of the frame, so a host can find and capture exactly it
    };

    explicit MockupView(QWidget *parent = nullptr);

    void setFields(Fields fields);
    const Fields &fields() const { return _fields; }
    // The screen drawn; empty when the document has none.
    QString shownScreenId() const { return _shownId; }
    // The device frame, or nullptr while there is no screen to show.
    QWidget *frame() const;
    MockupCanvas *canvas() const { return _canvas; }
    QScrollArea *surround() const { return _scroll; }

    static bool isMobile(const QString &platform) { return platform != QStringLiteral("web"); }

private:
    Fields _fields;
    QString _shownId;
    bool _showing = false; // a screen is drawn (its id may be empty)
    QStackedLayout *_pages = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_surround = nullptr;
    QWidget *_frame = nullptr;
    MockupCanvas *_canvas = nullptr;
    QLabel *_empty = nullptr;
};
