#pragma once

#include "models.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class MockupScreenState;
struct MockupDoc;

// The notes on a prototype's elements: a new one or an edit from the pin mode, the team's moderation
// and the texts the device view shows. Part of `MockupScreenState`; it keeps no state of its own, the
// notes are the selected version's record.
class MockupScreenPins {
public:
    // The note dialog as the state asks for it.
    struct NoteAsk {
        QString title;
        QString line;       // the element, the screen, the author
        QString text;       // what the field starts with
        bool writable = false;
        bool existing = false;
    };
    // The answer that deletes a note: no typed text can equal it.
    static const QString deleteAnswer;

    explicit MockupScreenPins(MockupScreenState &state) : _state(state) {}

    QCoro::Task<void> moderate(Mockup mockup, QString pinId, bool accept);
    // Shows the pin in place when its row can be tapped.
    bool pinOpens(const Mockup &mockup, const Pin &pin) const;
    // The note dialog on the element tapped in the pin mode.
    QCoro::Task<void> pinAt(QString elementId);
    // The open notes' texts by the element they point at.
    QHash<QString, QStringList> commentTexts() const;
    // The preview's caption of the document's first screen.
    static QString firstScreenCaption(const MockupDoc &document);

private:
    MockupScreenState &_state;
};
