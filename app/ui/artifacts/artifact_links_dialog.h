#pragma once

#include "ui/artifacts/artifact_links_state.h"
#include "core/json.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <functional>

class Navigator;
class QVBoxLayout;

// "Ссылка заказчику: …": the links of one file with their state, openings and buttons, and new links
// with an optional expiry.
class ArtifactLinksDialog : public QDialog {
    Q_OBJECT
public:
    ArtifactLinksDialog(ArtifactLinksState *state, QWidget *parent = nullptr);

    ArtifactLinksState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _schedule();
    void _rebuild();

    ArtifactLinksState *_state;
    QVBoxLayout *_content;
    bool _pending = false;
};

// Opens the dialog over `navigator` (reported as "artifact-links") and returns when it closes.
QCoro::Task<void> showArtifactLinksDialog(Navigator *navigator, QString projectId, Json artifact,
                                          std::function<QCoro::Task<void>()> onChanged, ArtifactLinksState::Platform platform);
